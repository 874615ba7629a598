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

// True when `id` is the open file or one of the held ones.  Once the open
// file is closed, `identity` still names it: a name that gives that file
// again (a deleted file that some process still holds) is not a new file.
bool known_file(const FileIdentity& id)
{
    if (same_file(id, read_state.identity))
        return true;
    for (std::size_t i = 0; i < read_state.queued; ++i)
        if (same_file(id, read_state.queue[i].identity))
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

// Measures every held file; one that changed starts its quiet second
// again.  Returns 0, or -1 after a failed query (reported).
int measure_held_files()
{
    for (std::size_t i = 0; i < read_state.queued; ++i) {
        HeldFile& file = read_state.queue[i];
        std::uint64_t size = 0;
        if (file_size(file.handle, &size) != 0) {
            out_message(text::read_error, run_settings.file_name);
            return -1;
        }
        if (size != file.size) {
            file.size = size;
            file.finish_at_ms = read_state.clock_ms + quiet_ms;
            note_change();
        }
    }
    return 0;
}

// Opens the file that the name holds now and puts it at the end of the
// queue, when it is a regular file not seen before and the queue has room.
// The file before it in line then has a quiet second to run from now.
// Anything else (nothing there, a known file, a file gone again or not yet
// readable) leaves everything as it is: the next poll looks again.
void hold_new_file()
{
    FileIdentity named;
    if (read_state.queued == held_files_max ||
        name_identity(run_settings.file_name, &named) != 0 || known_file(named))
        return;
    OpenFailure why = OpenFailure::none;
    FileHandle file = open_shared(run_settings.file_name, &why);
    if (file == no_file)
        return;
    // The name may have moved on between the look and the open: what was
    // opened is what counts, and it may be a known file after all.
    FileIdentity opened;
    std::uint64_t size = 0;
    if (file_identity(file, &opened) != 0 || known_file(opened) || file_size(file, &size) != 0) {
        close_file(file);
        return;
    }
    last_finish_at() = read_state.clock_ms + quiet_ms;
    read_state.queue[read_state.queued++] = {file, opened, size, read_state.clock_ms + quiet_ms};
    note_change();
}

// Marks the open file to be left when nothing follows it and holding it
// keeps its name from being used again; its quiet second runs from the
// poll that first finds this.
void note_leaving()
{
    if (read_state.leaving || read_state.queued != 0 || read_state.handle == no_file ||
        !delete_pending(read_state.handle))
        return;
    read_state.leaving = true;
    read_state.finish_at_ms = read_state.clock_ms + quiet_ms;
}

// Ends the display of the open file and closes it.  Returns 0, or -1 once
// output has failed.
int finish_open_file()
{
    // A first half of a pair that the file will never complete is shown
    // as what it is, a lone surrogate, rather than lost.
    int result = run_settings.unicode ? print_utf16_end() : 0;
    close_file(read_state.handle);
    read_state.handle = no_file;
    read_state.leaving = false;
    return result;
}

// Makes the oldest held file the open one, to be shown from its start,
// and says so on standard error.  There must be one.  Returns 0, or -1
// after a failed query (reported).
int show_oldest_held_file()
{
    const HeldFile first = read_state.queue[0];
    for (std::size_t i = 1; i < read_state.queued; ++i)
        read_state.queue[i - 1] = read_state.queue[i];
    --read_state.queued;
    read_state.handle = first.handle;
    read_state.identity = first.identity;
    read_state.finish_at_ms = first.finish_at_ms;
    read_state.position = 0;
    read_state.held = 0;
    note_change();
    if (measure_file() != 0)
        return -1;
    err_message(text::new_file_notice, run_settings.file_name);
    return 0;
}

// One poll.  Returns 1 when the wait is over, 0 to poll again, -1 on an
// error (reported).
int poll_once(std::uint64_t baseline)
{
    if (out_check_reader() != 0)
        return -1;
    bool open = read_state.handle != no_file;
    if (open && measure_file() != 0)
        return -1;
    bool changed = open && read_state.size != baseline;
    if (changed) {
        read_state.finish_at_ms = read_state.clock_ms + quiet_ms;
        note_change();
    }
    if (measure_held_files() != 0)
        return -1;
    hold_new_file();
    note_leaving();
    if (changed)
        return 1;
    bool followed = read_state.queued != 0 || read_state.leaving;
    if (open && (!followed || read_state.clock_ms < read_state.finish_at_ms))
        return 0;
    if (open && finish_open_file() != 0)
        return -1;
    if (read_state.queued == 0)
        return 0;   // finished; waiting for the name
    return show_oldest_held_file() == 0 ? 1 : -1;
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
    int result;
    do {
        pause_for_next_poll();
        result = poll_once(baseline);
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
    }
    return 0;
}

}  // namespace ferrik
