// The run driver and the displays it feeds: bytes, UTF-16LE text, and the
// follow-mode wait between reads.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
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
// Room for queued files, waiting for the shown one to be finished.  The
// queue takes at most the platform's queue_limit() of them; while it is
// full no further file is opened, and each new file that stands under the
// name then is counted as lost.
inline constexpr std::size_t queued_files_max = 1024;
// How long the shown file may be refused at every poll (another process
// holds it without sharing) before the user is told why nothing comes.
inline constexpr std::uint64_t in_use_notice_ms = 5000;
// Finished files remembered, so that one that comes back under the name
// resumes where it was left.
inline constexpr std::size_t recent_files_max = 4;

// A file's length and what is known of it.  A length found by reading
// that stopped at measure_limit is not exact: the file is at least that
// long.
struct Length {
    std::uint64_t bytes;
    bool exact;
};

struct FollowShare;

// The reader: the shown file and how far it has been shown.  One static
// instance, owned by run_display().
struct ReadState {
    FollowedFile file;             // the display's own copy (copy_followed()),
                                   // closed here when the file ends
    std::uint64_t position;        // file position of the next read
    std::size_t bytes_read;        // delivered by the last read_chunk()
    std::size_t carried;           // carried bytes: past `position`, read but not shown
    FollowShare* share;            // with -f: where a truncation found while the
                                   // display writes shows (truncation_found())
    unsigned char buffer[read_size];
};

// A queued file: it stood under the name after the shown one and waits
// its turn.
struct QueuedFile {
    FollowedFile file;
    Length length;                 // at the last poll
    std::uint64_t finish_at_ms;    // quiet and followed by another file until then
    std::uint64_t resume_at;       // where it is shown from: 0, or where a file
                                   // that came back was left
    std::uint64_t lost_before;     // new files that stood under the name between
                                   // the file before it in line and this one,
                                   // and were not queued
};

// A file finished a short while ago, in case it comes back under the name.
struct FinishedFile {
    FileIdentity identity;
    std::uint64_t shown;           // how far it had been shown
};

// The follower: the name, the files that stood under it and the clock of
// the polls.  One static instance, owned by run_display(), and from
// start_follower() on used by the follower's turns alone.  It reads
// nothing of the reader: what it needs of the display comes as an
// argument of follow_poll(), and what it finds goes back in a Change.
struct Follower {
    const char* name;
    bool beep;                     // -b: the bell when a wait of the display ends
    std::size_t queue_limit;       // queued files at most (queue_limit(), at most
                                   // queued_files_max)
    FollowedFile shown;            // the shown file, closed here when finished
    bool finished;                 // shown to its end and closed: the name is awaited
    Length length;                 // of the shown file, at the last poll
    std::uint64_t finish_at_ms;    // the shown file may be finished from then on,
                                   // once another file follows it
    QueuedFile queue[queued_files_max];   // oldest first
    std::size_t queued;
    std::uint64_t lost;            // new files not queued since the last queued one
    FileIdentity lost_last;        // the last of them, counted once however
                                   // long it stands under the name
    FinishedFile recent[recent_files_max];   // most recent first
    std::size_t recent_count;
    std::uint64_t clock_ms;        // the time waited so far
    std::uint64_t fast_until_ms;   // the fast pace holds until then
    std::uint64_t bell_free_ms;    // the bell may sound again from then on
    std::uint64_t refused_since_ms;   // the shown file has been refused at every
                                      // poll since then, while `refused`
    bool refused;
    bool in_use_told;              // the in-use notice was given since the file
                                   // was last readable
};

// How far the display has got in the shown file: all a poll is told of
// it.
struct Progress {
    std::uint64_t shown;   // the bytes before this are shown (the reader's position)
    std::uint64_t read;    // and these, with the carried bytes
    bool current;          // the display shows the follower's shown file and
                           // has taken every truncation of it: false while
                           // a new file or a truncation waits to be taken
    bool writing;          // the display is away from its wait, reading and
                           // writing: it may be past `shown` by now
};

// What a poll tells the display to do next.
enum class Next {
    wait,        // nothing to show yet
    more,        // bytes can be read at the display's position
    truncated,   // the shown file lost the bytes before that position:
                 // show it again from its start
    new_file,    // the follower's shown file is another one: show it from
                 // Change::from
};

struct Change {
    bool ended;    // the file shown so far is finished or gone: its
                   // display ends (carried bytes)
    Next next;
    std::uint64_t from;
    bool in_use;   // the shown file has been refused at every poll for
                   // in_use_notice_ms: say so, once until it is readable
    bool into_output;   // the name now holds standard output itself: the
                        // run ends rather than feed on its own output
    std::uint64_t lost;   // files that had the name and were not queued, to
                          // be announced before the new file (or, with
                          // none, after the shown one)
};

// What the follower has found and the display has not yet taken.  Each
// turn of the follower adds to it; the display takes it all at once.
struct News {
    unsigned long turns;   // the follower's turns so far
    bool failed;           // a size query or read failed: the follower has stopped
    bool ended;            // the shown file is finished or gone
    bool new_file;         // another file is to be shown, from `from`,
    std::uint64_t from;
    FollowedFile file;     // through this copy of it, the display's own
    bool truncated;        // the shown file lost bytes before the display's position
    bool more;             // bytes past the display's position
    std::uint64_t lost;    // files to announce as lost
    bool in_use;           // the shown file has been refused for long: say so
    bool into_output;      // the name holds standard output itself: the run ends
};

// What the display and the follower share, and nothing else: the news one
// way and the display's progress the other, under `lock`.  The display is
// the only writer of output; the follower only looks, at every turn, also
// while a write of the display waits.  One static instance, owned by
// run_display().
struct FollowShare {
    std::mutex lock;
    std::condition_variable turned;   // notified after each turn of the follower
    News news;
    Progress progress;     // published by the display when it waits and when
                           // it takes a new file or a truncation
    bool waiting;          // the display waits for news (else it reads and
                           // writes): the bell may sound, the shown file
                           // may be finished
    bool stop;             // the display has ended: the follower's thread ends
    bool threaded;         // the follower has a thread of its own
    Follower* follower;    // the follower's turns' own; the display never touches it
};

/*
** The program: banner, command line, open, start position, display, and
** with -f the follow loop.  Returns the exit code: 0 after a complete
** display, -1 after a command-line, open, read or output error.  With -f
** it returns only on an error.
*/
int run_display(int argc, const char* const* argv);

/*
** Opens `name` as the file to show, as at the start: the follower holds
** it (with nothing queued, nothing lost, nothing remembered, and the pace,
** quiet time and bell as before any change), and the reader has a copy of
** its own, found for reading, at position 0.  Returns 0, or -1 with *why
** set.
*/
int open_shown_file(const char* name, Follower* follower, ReadState* reader, OpenFailure* why);

/*
** Returns where the display starts in a file of `size` bytes: `offset`
** bytes after the start or before the end, the whole file when the offset
** reaches back past the start, and the last default_offset bytes when a
** forward offset lies past the end.
*/
std::uint64_t choose_start(const RunSettings& settings, std::uint64_t size);

/* True when `id` is the file standard output writes into. */
bool is_standard_output_file(const FileIdentity& id);

/* Reports a failed read or size query of the shown file ("NAME: Read
   error").  Returns -1. */
int report_read_error(const RunSettings& settings);

/*
** The one measurement of a file's length, for every file: the size the
** system reports where sizes_exact(), or where a read of the last byte
** below it finds one; else the length found by reading the file through
** from its start, as for one that reports a size of 0 (files under /proc
** report 0, files under /sys 4096, whatever they hold).  A read-through
** that reaches measure_limit stops there and says the length is not
** exact.  Reads into a buffer of its own.  Returns 0, or -1 after a
** failed size query or read (not reported).
*/
int measure_length(FileHandle file, Length* length);

/*
** Reads up to `request` bytes (at most read_size) at reader->position into
** its buffer, setting bytes_read (0 unless it returns 0).  Does not move
** the position.  Returns 0, 1 when the read is refused for now
** (read_at()), or -1 on a read error.
*/
int read_chunk(ReadState* reader, std::size_t request);

/*
** Shows everything from reader->position to the end of the file and
** leaves the position there, with any carried bytes past it; with -f it
** stops before a read once the follower has found the file truncated
** (truncation_found()): what lies past the position may be new, and is
** shown from the file's start instead.  Returns 0;
** 1 when a read is refused for now (read_at()) before the end, with the
** position where it was refused; or -1 after a read error (which it
** reports) or a failed write.
*/
int read_loop(const RunSettings& settings, ReadState* reader);

/*
** One poll of the follower.  `progress` is all it is told of the display.
** Measures the shown file and the queued files (measure_length()), looks
** at what the name holds, finishes the shown file when it is due, and sets
** *change to what the display must do:
**   - more, when bytes can be read past progress.read (tried with a read:
**     a read refused for now is nothing to show yet, and changes nothing);
**   - truncated, when bytes before progress.shown are gone (an exact
**     length below it, or one that is not exact and no byte before it),
**     or, while progress.writing, when an exact length is below the one
**     measured before: the display may be past `shown` by now, and what
**     it has not read yet may be new;
**   - new_file, when the oldest queued file has become the shown one,
**     after the one before it was finished, to be shown from `from`, with
**     the files lost just before it in `lost`;
**   - ended, alongside, when the file shown so far is finished or gone.
** Until progress.current the display has not yet taken the last new file
** or truncation: the shown file is then neither looked at nor finished;
** while progress.writing it is not finished either.
** A new file that finds the queue full (or cannot be opened for want of
** descriptors) is counted as lost, once however many polls it stands
** under the name; the count goes with the next file queued, or, when
** none follows, is given in `lost` once the shown file has nothing more
** to show.
** A file is finished once another follows it and a whole second has
** passed, since that file was found, in which its length did not change
** and nothing of it was left to show.  A finished file that still exists
** is remembered (when its identity has a birth time, which tells a file
** that comes back from a new one with a reused identity); when it stands
** under the name again it is queued to resume where it was left.
** Every followed file is found again for the poll (find_file()) and let go
** after it.  Returns 0, or -1 after a failed size query or read (not
** reported).
*/
int follow_poll(Follower* follower, const Progress& progress, Change* change);

/*
** Starts the follower's turns for the display's wait_for_change(): on a
** thread of their own where the platform starts one
** (start_follower_thread()), else on the display's thread as it waits
** (and in a write that a test's platform holds up, follower_turns()).
** `follower` holds the shown file, as open_shown_file() left it;
** `progress` is the display's.  From here on the follower is its turns'
** alone.  Returns 0.
*/
int start_follower(const RunSettings& settings, Follower* follower, const Progress& progress,
                   FollowShare* share);

/* Ends the follower's turns and waits for its thread to end: at most one
   pause and one poll.  Does nothing when they were never started. */
void stop_follower(FollowShare* share);

/* True when the follower has found the shown file truncated and the
   display has not yet taken it (wait_for_change()). */
bool truncation_found(FollowShare* share);

/*
** Runs `count` turns of the started follower on the calling thread, each
** a pause and a poll, as the follower's thread would run them while the
** display waits to write.  For a platform without a follower thread (a
** test's clock), from inside a write it holds up.
*/
void follower_turns(int count);

/*
** Sleeps until the next poll: fast_poll_ms as long as a followed file has
** changed within the last second, else poll_interval_ms; the follower's
** clock goes on by as much.
*/
void follow_pause(Follower* follower);

/*
** Keeps count of how long the shown file has been refused: `refused` at
** this poll, `read` when bytes of it were found to read since the last.
** Returns true once it has been refused at every poll for
** in_use_notice_ms, when it is to be named as in use, and not again until
** bytes of it could be read.
*/
bool note_refusal(Follower* follower, bool refused, bool read);

/*
** The display's side of follow mode: blocks until there is something to
** show.  Publishes its progress, then at each turn of the follower
** (start_follower()) takes its news and does what it says to the reader:
** ends the display of a finished file, announces files lost, starts a new
** one from its start (a file that came back from where it was left) or a
** truncated one again from its start, each with a notice on standard
** error, and returns once bytes can be read, with the shown file found for
** reading.  News found while the display was writing is taken at once.
** The follower polls once a second, after a change every fast_poll_ms;
** the first poll comes one interval after its start.  With -b the bell
** sounds when a wait ends, at most once a second.  Returns 0, or -1 when
** a size can no longer be queried (reported here) or standard output has
** lost its reader (out_check_reader(), at every turn).
*/
int wait_for_change(const RunSettings& settings, FollowShare* share, ReadState* reader);

/* Whether the open file starts with the UTF-16LE byte-order mark: reads
   its first chunk, and leaves reader->position at 0.  Returns 1 or 0; 2
   when the read is refused for now (nothing reported); or -1 after a read
   error (reported here). */
int starts_with_byte_order_mark(const RunSettings& settings, ReadState* reader);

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
** is carried, and read again with the bytes that follow it.  Returns 0, or
** -1 once output has failed.
*/
int print_utf16_chunk(std::span<const unsigned char> chunk, std::uint64_t position,
                      std::size_t* used);

/*
** Ends a UTF-16 display that will not read on: a first half of a pair
** among the reader's carried bytes is written as a lone surrogate (U+FFFD,
** or '?' in Latin-1), so that it does not vanish.  An odd byte stays
** unshown.  Returns 0, or -1 once output has failed.
*/
int print_utf16_end(const ReadState& reader);

/* Writes a chunk as it is.  Returns 0, or -1 once output has failed. */
int print_byte_chunk(std::span<const unsigned char> chunk);

}  // namespace ferrik
