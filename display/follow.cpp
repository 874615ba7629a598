// Follow mode: the wait between two read loops, the files the name held,
// and the pace of the polls.
#include "display/display.h"
#include "text/texts.h"

namespace ferrik {
namespace {

// How long a file must stay unchanged, once another follows it, before it
// is finished: a writer that has renamed its log often writes a little
// more before it reopens.  Also how long the fast pace lasts after a
// change, and how often the bell may sound at most.
constexpr std::uint64_t quiet_ms = 1000;

bool same_file(const FileIdentity& a, const FileIdentity& b)
{
    return a.volume == b.volume && a.index == b.index;
}

// True when `id` is the shown file or one of the held ones.  Once the
// shown file is finished, its identity still names it: a name that gives
// that file again (a deleted file that some process still holds) is not a
// new file.
bool known_file(const FileIdentity& id)
{
    if (same_file(id, read_state.file.identity))
        return true;
    for (std::size_t i = 0; i < read_state.queued; ++i)
        if (same_file(id, read_state.queue[i].file.identity))
            return true;
    return false;
}

// Keeps the fast pace for another second from now.
void note_change()
{
    read_state.fast_until_ms = read_state.clock_ms + poll_interval_ms;
}

// The time the last file in line, the one a new file would follow, may
// be finished from.
std::uint64_t& last_finish_at()
{
    return read_state.queued == 0 ? read_state.finish_at_ms
                                  : read_state.queue[read_state.queued - 1].finish_at_ms;
}

// Takes held file `i` out of the queue, keeping the others in order.
HeldFile take_held_file(std::size_t i)
{
    const HeldFile taken = read_state.queue[i];
    for (std::size_t j = i + 1; j < read_state.queued; ++j)
        read_state.queue[j - 1] = read_state.queue[j];
    --read_state.queued;
    return taken;
}

// Measures every held file; one that changed starts its quiet second
// again.  One refused for now keeps its last size; one that is gone leaves
// the queue, since nothing of it can be shown any more.  Returns 0, or -1
// after a failed query (reported).
int measure_held_files()
{
    for (std::size_t i = 0; i < read_state.queued;) {
        HeldFile& held = read_state.queue[i];
        Found found = find_file(&held.file, Access::size);
        if (found == Found::gone) {
            HeldFile gone = take_held_file(i);
            close_followed(&gone.file);
            continue;
        }
        ++i;
        if (found == Found::refused)
            continue;
        std::uint64_t size = 0;
        int queried = file_size(held.file.handle, &size);
        release_file(&held.file);
        if (queried != 0)
            return report_read_error();
        if (size != held.size) {
            held.size = size;
            held.finish_at_ms = read_state.clock_ms + quiet_ms;
            note_change();
        }
    }
    return 0;
}

// Takes the file that the name holds now to the end of the queue, when it
// is a regular file not seen before and the queue has room.  The file
// before it in line then has a quiet second to run from now.  Anything
// else (nothing there, a known file, a file gone again or not yet
// readable) leaves everything as it is: the next poll looks again.
void hold_new_file()
{
    FileIdentity named;
    if (read_state.queued == held_files_max ||
        name_identity(run_settings.file_name, &named) != 0 || known_file(named))
        return;
    OpenFailure why = OpenFailure::none;
    FollowedFile file;
    if (open_followed(run_settings.file_name, Access::size, &file, &why) != 0)
        return;
    // The name may have moved on between the look and the open: what was
    // opened is what counts, and it may be a known file after all.
    std::uint64_t size = 0;
    if (known_file(file.identity) || file_size(file.handle, &size) != 0) {
        close_followed(&file);
        return;
    }
    release_file(&file);
    last_finish_at() = read_state.clock_ms + quiet_ms;
    read_state.queue[read_state.queued++] = {file, size, read_state.clock_ms + quiet_ms};
    note_change();
}

// Ends the display of the shown file and closes it.  Returns 0, or -1 once
// output has failed.
int finish_shown_file()
{
    // A first half of a pair that the file will never complete is shown
    // as what it is, a lone surrogate, rather than lost, and at once: the
    // wait may go on for long.
    int result = run_settings.unicode ? print_utf16_end() : 0;
    if (result == 0)
        result = out_flush();
    close_followed(&read_state.file);
    read_state.finished = true;
    return result;
}

// Makes the oldest held file the shown one, to be shown from its start,
// and says so on standard error.  There must be one.
void show_oldest_held_file()
{
    const HeldFile first = take_held_file(0);
    read_state.file = first.file;
    read_state.finished = false;
    read_state.finish_at_ms = first.finish_at_ms;
    read_state.position = 0;
    read_state.held = 0;
    read_state.size = first.size;
    note_change();
    err_message(text::new_file_notice, run_settings.file_name);
}

// Measures the shown file, unless it is finished.  Sets *changed when its
// size differs from `baseline`.  A file refused for now has not changed; one
// that is gone is finished at once.  Returns 0, or -1 after a failed query
// (reported) or once output has failed.
int measure_shown_file(std::uint64_t baseline, bool* changed)
{
    *changed = false;
    if (read_state.finished)
        return 0;
    Found found = find_file(&read_state.file, Access::size);
    if (found == Found::gone)
        return finish_shown_file();
    if (found == Found::refused)
        return 0;
    int measured = measure_file();
    release_file(&read_state.file);
    if (measured != 0)
        return -1;
    *changed = read_state.size != baseline;
    return 0;
}

// One poll.  *due says that there is something to show once the shown file
// can be read; it outlasts a poll at which it cannot.  Returns 1 when the
// wait is over, with the shown file ready for reading, 0 to poll again, -1
// on an error (reported).
int poll_once(std::uint64_t baseline, bool* due)
{
    if (out_check_reader() != 0)
        return -1;
    bool changed = false;
    if (measure_shown_file(baseline, &changed) != 0)
        return -1;
    if (changed) {
        read_state.finish_at_ms = read_state.clock_ms + quiet_ms;
        note_change();
        *due = true;
    }
    if (read_state.finished)
        *due = false;   // what it still had unread went with it
    if (measure_held_files() != 0)
        return -1;
    hold_new_file();
    if (!*due) {
        bool followed = read_state.queued != 0;
        if (!read_state.finished && (!followed || read_state.clock_ms < read_state.finish_at_ms))
            return 0;
        if (!read_state.finished && finish_shown_file() != 0)
            return -1;
        if (read_state.queued == 0)
            return 0;   // finished; waiting for the name
        show_oldest_held_file();
        *due = true;
    }
    // A file refused for now, or gone since it was measured, is looked at
    // again at the next poll.
    return find_file(&read_state.file, Access::read) == Found::ready ? 1 : 0;
}

// Sleeps until the next poll: a short while as long as a followed file has
// changed within the last second, else a whole second.
void pause_for_next_poll()
{
    unsigned interval =
        read_state.clock_ms < read_state.fast_until_ms ? fast_poll_ms : poll_interval_ms;
    pause_ms(interval);
    read_state.clock_ms += interval;
}

}  // namespace

int wait_for_change()
{
    std::uint64_t baseline = read_state.position + read_state.held;
    bool due = false;
    int result;
    do {
        pause_for_next_poll();
        result = poll_once(baseline, &due);
    } while (result == 0);
    if (result < 0)
        return -1;
    if (run_settings.beep && read_state.clock_ms >= read_state.bell_free_ms) {
        sound_beep();
        read_state.bell_free_ms = read_state.clock_ms + quiet_ms;
    }
    if (read_state.size < read_state.position) {
        err_message(text::truncated_notice, run_settings.file_name);
        read_state.position = 0;
        read_state.held = 0;
    }
    return 0;
}

}  // namespace ferrik
