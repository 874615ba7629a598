// Follow mode: the follower (the files that stood under the name, the
// files finished a while ago, the pace of the polls and the bell), and the
// display's side of the wait between two read loops.
#include <algorithm>
#include <cstdio>

#include "display/display.h"
#include "text/texts.h"

namespace ferrik {
namespace {

// How long a file must stay unchanged, once another follows it, before it
// is finished: a writer that has renamed its log often writes a little
// more before it reopens.  Also how long the fast pace lasts after a
// change, and how often the bell may sound at most.
constexpr std::uint64_t quiet_ms = 1000;

bool same_length(const Length& a, const Length& b)
{
    return a.bytes == b.bytes && a.exact == b.exact;
}

// True when `id` is the shown file (until it is finished) or a queued one.
bool known_file(const Follower& follower, const FileIdentity& id)
{
    if (!follower.finished && same_file(id, follower.shown.identity))
        return true;
    for (std::size_t i = 0; i < follower.queued; ++i)
        if (same_file(id, follower.queue[i].file.identity))
            return true;
    return false;
}

// Keeps the fast pace for another second from now.
void note_change(Follower* follower)
{
    follower->fast_until_ms = follower->clock_ms + poll_interval_ms;
}

// The time the last file in line, the one a new file would follow, may
// be finished from.
std::uint64_t& last_finish_at(Follower* follower)
{
    return follower->queued == 0 ? follower->finish_at_ms
                                 : follower->queue[follower->queued - 1].finish_at_ms;
}

// Takes queued file `i` out of the queue, keeping the others in order.
QueuedFile take_queued_file(Follower* follower, std::size_t i)
{
    const QueuedFile taken = follower->queue[i];
    for (std::size_t j = i + 1; j < follower->queued; ++j)
        follower->queue[j - 1] = follower->queue[j];
    --follower->queued;
    return taken;
}

// Where a file that stands under the name again resumes: how far it had
// been shown, when it is one of the files finished a while ago (which it
// then leaves), else 0.
std::uint64_t take_recent_file(Follower* follower, const FileIdentity& id)
{
    for (std::size_t i = 0; i < follower->recent_count; ++i) {
        if (!same_file(id, follower->recent[i].identity))
            continue;
        std::uint64_t shown = follower->recent[i].shown;
        for (std::size_t j = i + 1; j < follower->recent_count; ++j)
            follower->recent[j - 1] = follower->recent[j];
        --follower->recent_count;
        return shown;
    }
    return 0;
}

// Closes the shown file, finished after `shown` bytes.  One that still
// exists is remembered, when its identity has a birth time: without one a
// file that comes back cannot be told from a new file that took its
// identity, whose bytes must not be skipped.
void finish_shown_file(Follower* follower, bool exists, std::uint64_t shown)
{
    if (exists && follower->shown.identity.born != 0) {
        std::size_t keep = follower->recent_count < recent_files_max ? follower->recent_count
                                                                     : recent_files_max - 1;
        for (std::size_t j = keep; j > 0; --j)
            follower->recent[j] = follower->recent[j - 1];
        follower->recent[0] = {follower->shown.identity, shown};
        follower->recent_count = keep + 1;
    }
    close_followed(&follower->shown);
    follower->finished = true;
}

// Measures every queued file; one whose length changed starts its quiet
// second again.  One refused for now keeps its last length; one that is
// gone leaves the queue, since nothing of it can be shown any more, and
// hands the count of files lost before it on.
// Returns 0, or -1 after a failed measurement.
int measure_queued_files(Follower* follower)
{
    for (std::size_t i = 0; i < follower->queued;) {
        QueuedFile& queued = follower->queue[i];
        Found found = find_file(&queued.file, Access::size);
        if (found == Found::gone) {
            QueuedFile gone = take_queued_file(follower, i);
            close_followed(&gone.file);
            // The files lost before it are announced where it would have come.
            (i < follower->queued ? follower->queue[i].lost_before : follower->lost) +=
                gone.lost_before;
            continue;
        }
        ++i;
        if (found == Found::refused)
            continue;
        Length length;
        int measured = measure_length(queued.file.handle, &length);
        release_file(&queued.file);
        if (measured != 0)
            return -1;
        if (!same_length(length, queued.length)) {
            queued.length = length;
            queued.finish_at_ms = follower->clock_ms + quiet_ms;
            note_change(follower);
        }
    }
    return 0;
}

// Counts the file `id`, which stands under the name and cannot be queued,
// as lost, unless it is the one counted last.  A new file is a change: the
// fast pace goes on, so that the files after it are seen (and counted) too.
void count_lost(Follower* follower, const FileIdentity& id)
{
    if (follower->lost != 0 && same_file(id, follower->lost_last))
        return;
    ++follower->lost;
    follower->lost_last = id;
    note_change(follower);
}

// Queues the file that the name holds now, when it is a regular file that
// is neither shown nor queued and the queue has room: from its start, or,
// when it is a file finished a while ago that has come back, from where it
// was left.  The file before it in line then has a quiet second to run from
// now.  A new file that finds the queue full, or that cannot be opened for
// want of descriptors, is counted as lost.  Anything else (nothing there, a
// known file, a file gone again or not yet readable) leaves everything as
// it is: the next poll looks again.  Returns 0, or 1 when the new file is
// standard output itself, which is not queued: showing it would feed
// ferrik its own output.
int queue_new_file(Follower* follower)
{
    FileIdentity named;
    if (name_identity(follower->name, &named) != 0 || known_file(*follower, named))
        return 0;
    if (follower->queued == follower->queue_limit) {
        count_lost(follower, named);
        return 0;
    }
    OpenFailure why = OpenFailure::none;
    FollowedFile file;
    if (open_followed(follower->name, Access::size, &file, &why) != 0) {
        if (why == OpenFailure::other)
            count_lost(follower, named);
        return 0;
    }
    // The name may have moved on between the look and the open: what was
    // opened is what counts, and it may be a known file after all.
    Length length;
    if (known_file(*follower, file.identity) || measure_length(file.handle, &length) != 0) {
        close_followed(&file);
        return 0;
    }
    if (is_standard_output_file(file.identity)) {
        close_followed(&file);
        return 1;
    }
    release_file(&file);
    // A file counted as lost while the queue was full is not lost after all.
    if (follower->lost != 0 && same_file(file.identity, follower->lost_last)) {
        --follower->lost;
        follower->lost_last = {};
    }
    const std::uint64_t finish_at = follower->clock_ms + quiet_ms;
    last_finish_at(follower) = finish_at;
    follower->queue[follower->queued++] = {file, length, finish_at,
                                           take_recent_file(follower, file.identity),
                                           follower->lost};
    follower->lost = 0;
    note_change(follower);
    return 0;
}

// What there is to show of the shown file, whose length was just
// measured, to a display that has got as far as `progress`.  An exact
// length tells it, but for bytes there that a read is refused for now
// (Windows: another process's lock), which are nothing to show yet; a
// length that is not exact tells nothing of the bytes near the display's
// position, so reads find out.  An exact length that `shrunk` from the one
// measured before, while the display writes, is a truncation wherever the
// display was: it may be past its published position by now, and what it
// has not read yet may be new.  Sets *refused when a read or open was
// refused.
Next what_to_show(Follower* follower, const Progress& progress, bool shrunk, bool* refused)
{
    const Length& length = follower->length;
    if (length.exact && (length.bytes < progress.shown || shrunk))
        return Next::truncated;
    if (length.exact && length.bytes <= progress.read)
        return Next::wait;
    Found found = find_file(&follower->shown, Access::read);
    if (found != Found::ready) {
        *refused = found == Found::refused;
        return Next::wait;   // a file gone since it was measured is finished at the next poll
    }
    unsigned char byte[1];
    std::size_t got = 0;
    int read = 0;
    if (length.bytes < progress.shown) {
        // Not exact: the file is shorter only when the byte before the
        // position is gone.
        read = read_at(follower->shown.handle, progress.shown - 1, byte, &got);
        if (read == 0 && got == 0) {
            release_file(&follower->shown);
            return Next::truncated;
        }
    }
    if (read == 0)
        read = read_at(follower->shown.handle, progress.read, byte, &got);
    release_file(&follower->shown);
    if (read == 1) {
        *refused = true;
        return Next::wait;
    }
    // A read error shows in the read loop, which reports it.
    return read < 0 || got != 0 ? Next::more : Next::wait;
}

// Makes the oldest queued file the shown one.  There must be one.
void show_oldest_queued_file(Follower* follower, Change* change)
{
    const QueuedFile first = take_queued_file(follower, 0);
    follower->shown = first.file;
    follower->finished = false;
    follower->finish_at_ms = first.finish_at_ms;
    follower->length = first.length;
    note_change(follower);
    change->next = Next::new_file;
    change->from = first.resume_at;
    change->lost = first.lost_before;
}

// Sounds the bell unless it sounded less than a second ago.
void ring_bell(Follower* follower)
{
    if (follower->clock_ms < follower->bell_free_ms)
        return;
    sound_beep();
    follower->bell_free_ms = follower->clock_ms + quiet_ms;
}

}  // namespace

bool note_refusal(Follower* follower, bool refused, bool read)
{
    if (read)
        follower->in_use_told = false;
    if (!refused) {
        follower->refused = false;
        return false;
    }
    if (!follower->refused) {
        follower->refused = true;
        follower->refused_since_ms = follower->clock_ms;
    }
    if (follower->in_use_told || follower->clock_ms - follower->refused_since_ms < in_use_notice_ms)
        return false;
    follower->in_use_told = true;
    return true;
}

int follow_poll(Follower* follower, const Progress& progress, Change* change)
{
    *change = {false, Next::wait, 0, false, false, 0};
    // Bytes there that cannot be read now keep the shown file from being
    // finished.  A file refused even its size (on Windows, one marked for
    // deletion that its writer still has open) is finished like a quiet
    // one once another follows it: nothing more can come of it.
    bool read_refused = false;
    bool unsure = !progress.current;   // the display has not taken the last news yet
    if (!follower->finished && progress.current) {
        Found found = find_file(&follower->shown, Access::size);
        if (found == Found::gone) {
            finish_shown_file(follower, false, progress.read);
            change->ended = true;
        } else if (found == Found::ready) {
            Length length;
            int measured = measure_length(follower->shown.handle, &length);
            release_file(&follower->shown);
            if (measured != 0)
                return -1;
            bool changed = !same_length(length, follower->length);
            bool shrunk = progress.writing && length.exact && follower->length.exact &&
                          length.bytes < follower->length.bytes;
            follower->length = length;
            change->next = what_to_show(follower, progress, shrunk, &read_refused);
            // A length that is not exact may not change as the file grows:
            // bytes found to show are the change then.
            if (changed || (!length.exact && change->next != Next::wait)) {
                follower->finish_at_ms = follower->clock_ms + quiet_ms;
                note_change(follower);
            }
        }
    }
    change->in_use = note_refusal(follower, read_refused, change->next != Next::wait);
    if (measure_queued_files(follower) != 0)
        return -1;
    if (queue_new_file(follower) != 0) {
        change->into_output = true;
        return 0;
    }
    if (change->next != Next::wait || unsure || read_refused || progress.writing)
        return 0;
    if (!follower->finished && follower->queued != 0 &&
        follower->clock_ms >= follower->finish_at_ms) {
        finish_shown_file(follower, true, progress.read);
        change->ended = true;
    }
    if (follower->finished && follower->queued != 0) {
        show_oldest_queued_file(follower, change);
    } else if (follower->queued == 0 && follower->lost != 0 &&
               follower->clock_ms >= follower->finish_at_ms) {
        // Lost after everything there is to show: said now, where they
        // would have come.
        change->lost = follower->lost;
        follower->lost = 0;
    }
    return 0;
}

void follow_pause(Follower* follower)
{
    unsigned interval =
        follower->clock_ms < follower->fast_until_ms ? fast_poll_ms : poll_interval_ms;
    pause_ms(interval);
    follower->clock_ms += interval;
}

namespace {

// The share whose follower follower_turns() runs: the one started last.
FollowShare* started_share = nullptr;

// Adds what a poll found to the news.  With `lock` held.
void add_news(const Change& change, const FollowedFile& copy, News* news)
{
    news->ended = news->ended || change.ended;
    news->in_use = news->in_use || change.in_use;
    news->into_output = news->into_output || change.into_output;
    news->lost += change.lost;
    if (change.next == Next::new_file) {
        news->new_file = true;
        news->from = change.from;
        news->file = copy;
        news->truncated = false;
        news->more = false;
    } else if (change.next == Next::truncated) {
        news->truncated = true;
    } else if (change.next == Next::more) {
        news->more = true;
    }
}

// One poll of the follower, after its pause, with the display's progress
// as last published, and its findings added to the news (and the display
// woken).  The display's copy of a new shown file is made here, by the
// follower, whose the shown file is.  With -b, news that ends a wait of
// the display sounds the bell, here, on the follower's thread: a bell
// that takes time (Windows' Beep, half a second) holds up no byte.
// Returns 0, or -1 once the follower has stopped.
int follower_look(FollowShare* share)
{
    Follower* follower = share->follower;
    Progress progress;
    {
        std::lock_guard<std::mutex> hold(share->lock);
        if (share->stop || share->news.failed)
            return -1;
        progress = share->progress;
        progress.current = progress.current && !share->news.new_file && !share->news.truncated;
        progress.writing = !share->waiting;
    }
    Change change;
    int polled = follow_poll(follower, progress, &change);
    FollowedFile copy = {no_file, {}, no_file};
    if (polled == 0 && change.next == Next::new_file &&
        copy_followed(follower->shown, &copy) != 0)
        polled = -1;
    bool bell = false;
    {
        std::lock_guard<std::mutex> hold(share->lock);
        ++share->news.turns;
        if (polled != 0)
            share->news.failed = true;
        else
            add_news(change, copy, &share->news);
        bell = follower->beep && share->waiting && polled == 0 && change.next != Next::wait;
    }
    share->turned.notify_all();
    if (bell)
        ring_bell(follower);
    return polled;
}

// The follower's thread: a pause and a poll, until the display ends or a
// poll fails.
void follower_main(void* arg)
{
    FollowShare* share = static_cast<FollowShare*>(arg);
    do
        follow_pause(share->follower);
    while (follower_look(share) == 0);
}

}  // namespace

int start_follower(const RunSettings& settings, Follower* follower, const Progress& progress,
                   FollowShare* share)
{
    follower->beep = settings.beep;
    follower->queue_limit = std::min(queue_limit(), queued_files_max);
    share->news = News{};
    share->news.file = {no_file, {}, no_file};
    share->progress = progress;
    share->progress.current = true;
    share->waiting = false;
    share->stop = false;
    share->follower = follower;
    started_share = share;
    // A thread refused leaves the turns to the display's waits, as on a
    // test's clock.
    share->threaded = start_follower_thread(follower_main, share) == 0;
    return 0;
}

void stop_follower(FollowShare* share)
{
    if (share->follower == nullptr)
        return;
    {
        std::lock_guard<std::mutex> hold(share->lock);
        share->stop = true;
    }
    if (share->threaded)
        join_follower_thread();
    share->follower = nullptr;
    started_share = nullptr;
}

bool truncation_found(FollowShare* share)
{
    std::lock_guard<std::mutex> hold(share->lock);
    return share->news.truncated;
}

void follower_turns(int count)
{
    for (int i = 0; i < count && started_share != nullptr; ++i) {
        follow_pause(started_share->follower);
        follower_look(started_share);
    }
}

int wait_for_change(const RunSettings& settings, FollowShare* share, ReadState* reader)
{
    std::unique_lock<std::mutex> hold(share->lock);
    // What the follower found while the display was writing stays, but
    // bytes to show: those it measured against a position the display has
    // since left behind.  The next turn says again.
    share->progress = {reader->position, reader->position + reader->carried, true, false};
    share->news.more = false;
    share->waiting = true;
    unsigned long seen = share->news.turns;
    // News that came while the display wrote is taken at once.
    bool found = share->news.failed || share->news.ended || share->news.new_file ||
                 share->news.truncated || share->news.lost != 0 || share->news.in_use ||
                 share->news.into_output;
    for (;;) {
        if (found) {
            found = false;
            hold.unlock();
        } else if (share->threaded) {
            share->turned.wait(hold, [&] { return share->news.turns != seen; });
            hold.unlock();
            if (out_check_reader() != 0)
                return -1;
        } else {
            hold.unlock();
            follow_pause(share->follower);
            if (out_check_reader() != 0)
                return -1;
            follower_look(share);
        }
        // Everything found is taken at once; a new file's or a
        // truncation's position is published with it.
        hold.lock();
        seen = share->news.turns;
        const News news = share->news;
        share->news.ended = false;
        share->news.new_file = false;
        share->news.file = {no_file, {}, no_file};
        share->news.truncated = false;
        share->news.more = false;
        share->news.lost = 0;
        share->news.in_use = false;
        std::uint64_t from = settings.unicode ? utf16_start(news.from) : news.from;
        if (news.new_file)
            share->progress = {from, from, true, false};
        else if (news.truncated)
            share->progress = {0, 0, true, false};
        // A file that ended has nothing more to show; a new one has.
        const bool show = news.new_file || (!news.ended && (news.truncated || news.more));
        if (!show)
            share->waiting = !news.failed;
        hold.unlock();
        if (news.failed)
            return report_read_error(settings);
        if (news.in_use)
            err_message(text::in_use_notice, settings.file_name);
        if (news.into_output) {
            err_message(text::is_standard_output, settings.file_name);
            return -1;
        }
        if (news.ended) {
            // A first half of a pair that the file will never complete is
            // shown as what it is, a lone surrogate, rather than lost, and
            // at once: the wait may go on for long.
            if ((settings.unicode && print_utf16_end(*reader) != 0) || out_flush() != 0)
                return -1;
            close_followed(&reader->file);
            reader->carried = 0;
        }
        if (news.lost != 0) {
            char count[24];
            std::snprintf(count, sizeof count, "%llu", static_cast<unsigned long long>(news.lost));
            err_message(text::lost_files_notice, settings.file_name, count);
        }
        if (news.new_file) {
            reader->file = news.file;
            reader->position = from;
            reader->carried = 0;
            err_message(news.from == 0 ? text::new_file_notice : text::returned_notice,
                        settings.file_name);
        } else if (news.truncated) {
            // Whatever a writer put there after truncating it is new.
            err_message(text::truncated_notice, settings.file_name);
            reader->position = 0;
            reader->carried = 0;
        }
        // A file refused for now, or gone since it was measured, is looked
        // at again at the next poll.
        if (show && find_file(&reader->file, Access::read) == Found::ready) {
            hold.lock();
            share->waiting = false;
            return 0;
        }
        hold.lock();
        share->waiting = true;
    }
}

}  // namespace ferrik
