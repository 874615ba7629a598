// The run driver and the displays it feeds: bytes, UTF-16LE text, and the
// follow-mode wait between reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "cli/arguments.h"
#include "output/output.h"
#include "platform/platform.h"

namespace ferrik {

inline constexpr std::size_t read_size = 128 * 1024;
inline constexpr std::uint64_t transfer_size = 16 * 1024 * 1024;
inline constexpr unsigned poll_interval_ms = 1000;
// The most a file whose size cannot be trusted is read to find its length.
inline constexpr std::uint64_t measure_limit = 64 * 1024 * 1024;
// The pace of the polls while a followed file changes: bytes appended are
// shown while they are fresh, and a copy-and-truncate catches few of them
// unread.  After a whole poll_interval_ms without a change, the pace is
// poll_interval_ms again.
inline constexpr unsigned fast_poll_ms = 25;
// New files under the name held at once, waiting for the one shown to be
// finished.  While it is full no further file is opened.
inline constexpr std::size_t held_files_max = 16;

// A file that stood under the name after the shown one, waiting for its
// turn.
struct HeldFile {
    FollowedFile file;
    std::uint64_t size;            // at the last poll
    std::uint64_t finish_at_ms;    // quiet and followed by another file until then
};

// The shown file and how far it has been shown.  One instance for the run.
struct ReadState {
    FollowedFile file;             // its identity tells it from what the name holds
    bool finished;                 // shown to its end and closed: the name is awaited
    std::uint64_t position;        // file position of the next read
    std::uint64_t size;            // the length measure_file() last found
    std::size_t bytes_read;        // delivered by the last read_chunk()
    std::size_t held;              // bytes past `position` read but not shown
    // Files that stood under the name after the shown one, oldest first.
    HeldFile queue[held_files_max];
    std::size_t queued;
    // The clock of follow mode: the time waited so far, in milliseconds.
    std::uint64_t clock_ms;
    std::uint64_t finish_at_ms;    // the shown file may be finished from then on,
                                   // once another file follows it
    std::uint64_t fast_until_ms;   // the fast pace holds until then
    std::uint64_t bell_free_ms;    // the bell may sound again from then on
    unsigned char buffer[read_size];
};

extern RunSettings run_settings;
extern ReadState read_state;

/*
** The program: banner, command line, open, start position, display, and
** with -f the follow loop.  Returns the exit code: 0 after a complete
** display, -1 after a command-line, open, read or output error.  With -f
** it returns only on an error.
*/
int run_display(int argc, const char* const* argv);

/*
** Opens `name` as the file to show, as at the start: sets read_state.file,
** ready for reading, with no new file held, and follow mode's pace, quiet
** time and bell as before any change.  Returns 0, or -1 with *why set.
*/
int open_file(const char* name, OpenFailure* why);

/*
** Returns where the display starts in a file of `size` bytes: `offset`
** bytes after the start or before the end, the whole file when the offset
** reaches back past the start, and the last default_offset bytes when a
** forward offset lies past the end.
*/
std::uint64_t choose_start(const RunSettings& settings, std::uint64_t size);

/* Reports a failed read or size query of the shown file ("NAME: Read
   error").  Returns -1. */
int report_read_error();

/*
** Reads up to `request` bytes (at most read_size) at read_state.position
** into the buffer, setting bytes_read (0 unless it returns 0).  Does not
** move the position.  Returns 0, 1 when the read is refused for now
** (read_at()), or -1 on a read error.
*/
int read_chunk(std::size_t request);

/*
** Shows everything from read_state.position to the end of the file and
** leaves the position there.  Returns 0; 1 when a read is refused for now
** (read_at()) before the end, with the position where it was refused; or
** -1 after a read error (which it reports) or a failed write.
*/
int read_loop();

/*
** The one owner of "how long is this file".  Stores in read_state.size the
** length of the shown file, which must be ready for its size: the size the
** system reports where sizes_exact(), or when the bytes are there (a read
** of the last byte below it finds one), else the length found
** by reading the file through from its start, as for one that reports a
** size of 0.  Files under /proc report 0 and files under /sys report 4096
** whatever they hold; a file that shrinks between the query and the read
** is measured the same way.  The read-through stops at measure_limit bytes,
** and a longer file is taken to be that long.  Reads into a buffer of its
** own: read_state's position, buffer and held bytes stay as they are.
** Returns 0, or -1 after a failed size query or read (reported here).
*/
int measure_file();

/*
** Blocks until there is something to show: the file's size differs from
** what the display has seen (the read position plus any bytes read but
** held back), or a new file under the name takes over.  Polls once a
** second; after a change to a followed file (or a new file under the
** name) every fast_poll_ms, until a whole second has passed without one.
** The first poll comes one interval after the call, so a quiet file costs
** one size query, one look at the name and one look at standard output a
** second.
**
** The file's length is measure_file()'s each poll, so a file whose
** reported size its bytes do not reach ends a wait only when the length
** read changes.  A file that has shrunk below the read position has been
** truncated: a notice says so on standard error, and it is shown again
** from its start, since whatever a writer put there after truncating it is
** new.
**
** Every poll looks at what the name holds.  Each new regular file found
** there joins the end of read_state.queue, where it is measured at every
** poll like the shown file.  A file is finished once another follows it
** and a whole second has passed, since that file was found, in which it
** did not change; the shown file is then closed, and the oldest held file
** is shown from its start, with a notice on standard error.  Held files'
** quiet seconds run at the same time, so a chain of files that were each
** under the name for a moment is shown at the pace of the polls.  While
** the queue is full no further file is taken: the name is looked at again
** once one is finished, and a file that stood under it only in between is
** not seen.  When nothing stands under the name the shown file is
** followed as before.
**
** Every followed file is found again at each poll (find_file()), for its
** size only, and let go before the pause (release_file()); the shown file
** is found for reading only when there is something to read.  A file that
** is refused for now has nothing new at this poll, and is tried again at
** the next one.  A file that can no longer be found has been deleted: the
** shown one is finished at once, a held one leaves the queue unshown.
**
** With -b the alert sounds when a wait ends, but at most once a second.
** Leaves read_state.position where reading resumes, and the shown file
** ready for reading.  Returns 0, or -1 when
** a size can no longer be queried (reported here) or standard output has
** lost its reader (out_check_reader()).
*/
int wait_for_change();

/* Whether the open file starts with the UTF-16LE byte-order mark: reads its
   first chunk, and leaves read_state.position at 0.  Returns 1 or 0,
   or -1 after a read error (reported here). */
int starts_with_byte_order_mark();

/*
** Asks whether to show the file as UTF-16 text (out_question()) and reads
** the answer from standard input, to its line feed or the end of input.
** Returns true when its first character is y or Y.  Asks nothing, and
** returns false, once output has failed.
*/
bool ask_to_show_as_text();

/* Returns where UTF-16 text read from `start` on begins: units start at
   even positions. */
std::uint64_t utf16_start(std::uint64_t start);

/*
** Writes the whole characters at the front of `chunk`, which was read at
** file position `position`, as text in the form text_form() names:
**   - latin1: one byte per unit, a unit up to 0xFF as that byte, any other
**     as '?' (a surrogate pair as "??");
**   - utf8, converted: each character in UTF-8 (converted further by the
**     platform), a surrogate pair as the one character it encodes, a
**     surrogate without its other half as U+FFFD.
** A zero unit is a NUL byte.  A byte-order mark at file position 0 is left
** out; elsewhere it is a character like any other.  Sets *used to the bytes
** consumed; the rest (an odd last byte, a first half of a pair at the end)
** is read again with the bytes that follow it.  Returns 0, or -1 once
** output has failed.
*/
int print_utf16_chunk(std::span<const unsigned char> chunk, std::uint64_t position,
                      std::size_t* used);

/*
** Ends a UTF-16 display that will not read on: a first half of a pair that
** read_state.held still keeps is written as a lone surrogate (U+FFFD, or
** '?' in Latin-1), so that it does not vanish.  An odd byte stays unshown.
** Returns 0, or -1 once output has failed.
*/
int print_utf16_end();

/* Writes a chunk as it is.  Returns 0, or -1 once output has failed. */
int print_byte_chunk(std::span<const unsigned char> chunk);

}  // namespace ferrik
