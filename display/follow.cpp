// Follow mode: the follower (the files that stood under the name, the
// files finished a while ago, the pace of the polls and the bell), and the
// display's side of the wait between two read loops.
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
// gone leaves the queue, since nothing of it can be shown any more.
// Returns 0, or -1 after a failed measurement.
int measure_queued_files(Follower* follower)
{
    for (std::size_t i = 0; i < follower->queued;) {
        QueuedFile& queued = follower->queue[i];
        Found found = find_file(&queued.file, Access::size);
        if (found == Found::gone) {
            QueuedFile gone = take_queued_file(follower, i);
            close_followed(&gone.file);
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

// Queues the file that the name holds now, when it is a regular file that
// is neither shown nor queued and the queue has room: from its start, or,
// when it is a file finished a while ago that has come back, from where it
// was left.  The file before it in line then has a quiet second to run from
// now.  Anything else (nothing there, a known file, a file gone again or
// not yet readable) leaves everything as it is: the next poll looks again.
// Returns 0, or 1 when the new file is standard output itself, which is
// not queued: showing it would feed ferrik its own output.
int queue_new_file(Follower* follower)
{
    FileIdentity named;
    if (follower->queued == queued_files_max || name_identity(follower->name, &named) != 0 ||
        known_file(*follower, named))
        return 0;
    OpenFailure why = OpenFailure::none;
    FollowedFile file;
    if (open_followed(follower->name, Access::size, &file, &why) != 0)
        return 0;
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
    const std::uint64_t finish_at = follower->clock_ms + quiet_ms;
    last_finish_at(follower) = finish_at;
    follower->queue[follower->queued++] = {file, length, finish_at,
                                           take_recent_file(follower, file.identity)};
    note_change(follower);
    return 0;
}

// What there is to show of the shown file, whose length was just
// measured, to a display that has got as far as `progress`.  An exact
// length tells it, but for bytes there that a read is refused for now
// (Windows: another process's lock), which are nothing to show yet; a
// length that is not exact tells nothing of the bytes near the display's
// position, so reads find out.  Sets *refused when a read or open was
// refused.
Next what_to_show(Follower* follower, const Progress& progress, bool* refused)
{
    const Length& length = follower->length;
    if (length.exact && length.bytes < progress.shown)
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
}

// Sounds the bell unless it sounded less than a second ago.
void ring_bell(Follower* follower)
{
    if (follower->clock_ms < follower->bell_free_ms)
        return;
    sound_beep();
    follower->bell_free_ms = follower->clock_ms + quiet_ms;
}

// Keeps count of how long the shown file has been refused.  Sets
// change->in_use once it has been refused at every poll for
// in_use_notice_ms, and not again until bytes of it could be read.
void note_refusal(Follower* follower, bool refused, Change* change)
{
    if (change->next != Next::wait)
        follower->in_use_told = false;
    if (!refused) {
        follower->refused = false;
        return;
    }
    if (!follower->refused) {
        follower->refused = true;
        follower->refused_since_ms = follower->clock_ms;
    }
    if (!follower->in_use_told &&
        follower->clock_ms - follower->refused_since_ms >= in_use_notice_ms) {
        follower->in_use_told = true;
        change->in_use = true;
    }
}

}  // namespace

int follow_poll(Follower* follower, const Progress& progress, Change* change)
{
    *change = {false, Next::wait, 0, false, false};
    // Bytes there that cannot be read now keep the shown file from being
    // finished.  A file refused even its size (on Windows, one marked for
    // deletion that its writer still has open) is finished like a quiet
    // one once another follows it: nothing more can come of it.
    bool read_refused = false;
    if (!follower->finished) {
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
            follower->length = length;
            change->next = what_to_show(follower, progress, &read_refused);
            // A length that is not exact may not change as the file grows:
            // bytes found to show are the change then.
            if (changed || (!length.exact && change->next != Next::wait)) {
                follower->finish_at_ms = follower->clock_ms + quiet_ms;
                note_change(follower);
            }
        }
    }
    note_refusal(follower, read_refused, change);
    if (measure_queued_files(follower) != 0)
        return -1;
    if (queue_new_file(follower) != 0) {
        change->into_output = true;
        return 0;
    }
    if (change->next != Next::wait || read_refused)
        return 0;
    if (!follower->finished && follower->queued != 0 &&
        follower->clock_ms >= follower->finish_at_ms) {
        finish_shown_file(follower, true, progress.read);
        change->ended = true;
    }
    if (follower->finished && follower->queued != 0)
        show_oldest_queued_file(follower, change);
    return 0;
}

void follow_pause(Follower* follower)
{
    unsigned interval =
        follower->clock_ms < follower->fast_until_ms ? fast_poll_ms : poll_interval_ms;
    pause_ms(interval);
    follower->clock_ms += interval;
}

int wait_for_change(const RunSettings& settings, Follower* follower, ReadState* reader)
{
    for (;;) {
        follow_pause(follower);
        if (out_check_reader() != 0)
            return -1;
        Change change;
        const Progress progress = {reader->position, reader->position + reader->carried};
        if (follow_poll(follower, progress, &change) != 0)
            return report_read_error(settings);
        if (change.in_use)
            err_message(text::in_use_notice, settings.file_name);
        if (change.into_output) {
            err_message(text::is_standard_output, settings.file_name);
            return -1;
        }
        if (change.ended) {
            // A first half of a pair that the file will never complete is
            // shown as what it is, a lone surrogate, rather than lost, and
            // at once: the wait may go on for long.
            if ((settings.unicode && print_utf16_end(*reader) != 0) || out_flush() != 0)
                return -1;
            reader->file = {no_file, {}, no_file};   // closed by the follower
            reader->carried = 0;
        }
        if (change.next == Next::wait)
            continue;
        if (change.next == Next::new_file) {
            reader->file = share_followed(follower->shown);
            reader->position = settings.unicode ? utf16_start(change.from) : change.from;
            reader->carried = 0;
            err_message(change.from == 0 ? text::new_file_notice : text::returned_notice,
                        settings.file_name);
        } else if (change.next == Next::truncated) {
            // Whatever a writer put there after truncating it is new.
            err_message(text::truncated_notice, settings.file_name);
            reader->position = 0;
            reader->carried = 0;
        }
        // A file refused for now, or gone since it was measured, is looked
        // at again at the next poll.
        if (find_file(&reader->file, Access::read) != Found::ready)
            continue;
        if (settings.beep)
            ring_bell(follower);
        return 0;
    }
}

}  // namespace ferrik
