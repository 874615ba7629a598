// The operating-system services ferrik relies on.  Each platform has one
// file that implements them (posix.cpp, windows.cpp), and the build picks
// one.  Tests may link a fake instead.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace ferrik {

// An open file.  `no_file` marks a failed open.
using FileHandle = std::intptr_t;
inline constexpr FileHandle no_file = -1;

// The line ending of the program's own text (banner, messages, usage):
// "\n" on POSIX, "\r\n" on Windows.  File content is never translated.
extern const char line_end[];

// The argument by which the system's users ask a program for help besides
// "--help" ("/?" on Windows, where no file name can contain '?'); "" where
// there is none, as on POSIX, where "/?" names a file.
extern const char help_switch[];

// True where an argument that starts with a double quote is a name whose
// opening quote the command line kept (Windows: an escaped quote), taken up
// to the next quote; false where a quote is an ordinary character of a
// name, as on POSIX.
extern const bool quoted_names;

// True where a name may start with a drive ("x:") and a backslash
// separates its parts as a slash does (Windows); false where a colon and a
// backslash are ordinary characters of a name, as on POSIX.
extern const bool drive_paths;

// The longest file name the program takes, in bytes of the name as the
// program has it (UTF-8 on Windows), and the room for it with its NUL.
// Both builds take the same: POSIX's PATH_MAX less its NUL.
inline constexpr int max_name_length = 4095;
inline constexpr int file_name_size = max_name_length + 1;

// The two streams the program writes to.
enum class Stream { out, err };

// What standard output is.
enum class OutputKind {
    terminal,   // a person reads it (on Windows: a console)
    file,       // a regular file or a device such as /dev/null
    pipe,       // a pipe or socket, or anything not known
};

// Why an open failed.
enum class OpenFailure {
    none,
    missing,       // the name names nothing (a dangling link included)
    denied,        // access is refused
    directory,
    not_regular,   // a FIFO, device, socket or the like
    in_use,        // another process holds it without sharing (Windows)
    other,         // anything else: last_error_text() says what
};

// What became of a transfer straight from the file to standard output.
enum class Send {
    sent,     // *sent bytes went out (0 at the end of the file)
    copy,     // nothing went out this way: read and write the bytes instead
    failed,   // output has failed (only the output stream reports this)
};

/*
** Prepares the standard streams before anything is written.  A standard
** descriptor that is closed becomes a guarded descriptor: it fails every
** use instead of being taken over by the next file opened.  Where the system has pipes of
** adjustable size, a pipe on standard output is given 1 MiB (never less
** than it has), so that large output is handed over in large pieces.
** Returns 0.
*/
int platform_start();

/* Says what standard output is.  Asked once, at start. */
OutputKind stdout_kind();

/*
** Reads up to buffer.size() bytes at `position` without moving any file
** pointer.  Returns 0 with *delivered set (0 at or past the end of the
** file), 1 when the read is refused for now because another process has
** locked the bytes (Windows; the same read may succeed later), or -1 on a
** read error.
*/
int read_at(FileHandle file, std::uint64_t position,
            std::span<unsigned char> buffer, std::size_t* delivered);

/*
** Sends up to `count` bytes at `position` straight from the file to standard
** output, which is a file or device, without copying them through this
** process.  Returns Send::sent with *sent set (0 at the end of the file),
** or Send::copy when the system cannot or did not; the caller then copies
** the bytes itself, which also finds out which side failed.
*/
Send send_to_stdout(FileHandle file, std::uint64_t position,
                    std::uint64_t count, std::uint64_t* sent);

/* Stores the file's current size in *size.  Returns 0, or -1 on failure. */
int file_size(FileHandle file, std::uint64_t* size);

/* True where the size file_size() gives a regular file is always its
   length (Windows); false where some files report a size their bytes do
   not reach (POSIX: files under /proc and /sys). */
bool sizes_exact();

/* Sleeps for `milliseconds`. */
void pause_ms(unsigned milliseconds);

/* Sounds the alert (500 Hz for 500 ms where the system can choose), never
   through standard output.  Where nothing can sound, does nothing. */
void sound_beep();

/* Writes all `count` bytes to the stream as they are, unbuffered.  A write
   that takes nothing is a failure.  Returns 0, or -1 with the error kept
   for last_error_text(). */
int raw_write(Stream to, const void* data, std::size_t count);

/* Reads one character from standard input.  Returns it (0 to 255), or -1
   at the end of input or on an error. */
int read_stdin_char();

/* The system's words for the error of the last open_followed(),
   raw_write() or write_console() that failed, or of the lost reader
   stdout_reader_gone() found, without a closing period or line end. */
const char* last_error_text();

// ---- Following a file by its name -----------------------------------------

// What tells two files apart: the device and inode on POSIX, the volume
// serial number and file ID on Windows, and the time the file was made.
// Inode numbers and file IDs are handed out again once a file is deleted;
// the time it was made tells the new file from the old one.
struct FileIdentity {
    std::uint64_t volume;
    std::uint64_t index;
    std::uint64_t born;   // birth (creation) time; 0 where the system gives none
};

/* True when `a` and `b` are the same file: volume, index and birth time. */
inline bool same_file(const FileIdentity& a, const FileIdentity& b)
{
    return a.volume == b.volume && a.index == b.index && a.born == b.born;
}

/*
** Stores in *id the volume and index of standard output (its birth time
** left 0) when it is a regular file.  Returns 0, or -1 when it is anything
** else or cannot be told.
*/
int stdout_identity(FileIdentity* id);

/*
** Stores in *id the identity of the file that `name` names now, without
** opening it for reading and without keeping it from being renamed or
** deleted.  Returns 0, or -1 when no regular file stands under the name:
** nothing, a directory, FIFO, device or anything else.
*/
int name_identity(const char* name, FileIdentity* id);

/*
** A file that is shown or followed.  Between two uses of it the platform
** either keeps it open (POSIX: an open descriptor keeps no other process
** from writing, renaming or deleting the file, and a deleted file stays
** readable through it) or holds nothing but its identity and finds the
** file again at the next use (Windows: an open handle can make another
** process's open, rename or delete fail; a file on a volume that cannot
** open files by their ID, such as FAT or many network shares, is kept
** open there too).  The display does the same on both: find_file() before
** it uses `handle`, release_file() when it has done.
*/
struct FollowedFile {
    FileHandle handle;       // usable from find_file() to release_file()
    FileIdentity identity;
    FileHandle place;        // where the file is found again (Windows: the
                             // directory it was opened in), or no_file
};

// What a followed file is wanted for: its size only, or its bytes.
enum class Access { size, read };

// What find_file() found.
enum class Found {
    ready,     // file.handle serves the access asked for
    refused,   // another process keeps it from being opened now: try again
               // later (Windows: a sharing or lock violation)
    gone,      // it can no longer be found: deleted, for the display
};

/*
** Opens `name` as a followed file, for `access`, letting other processes
** keep reading, writing, renaming and deleting it.  Only a regular file is
** accepted.  Never blocks.  Returns 0 with *file set and ready for
** `access`, or -1 with *why set.
*/
int open_followed(const char* name, Access access, FollowedFile* file, OpenFailure* why);

/*
** Makes file->handle serve `access`.  A file kept open is ready at once
** (gone where it is marked for deletion and keeps its name from being
** used again while open: Windows' delete pending).  Any other is opened
** again by its identity, as lightly as `access` allows (for its size:
** attributes only, which no other process's sharing refuses), sharing
** everything.
*/
Found find_file(FollowedFile* file, Access access);

/*
** A second hold of its own on a followed file, for another user of it (the
** display, while the follower holds the first), which may be on another
** thread: POSIX, a duplicate of the open descriptor; Windows, a duplicate
** of the directory handle it is found in (no handle of its own until
** find_file()), or of the handle kept open.  Each hold is closed with
** close_followed(), in either order.  Returns 0 with *copy set, or -1 when
** the system refuses (too many open files).
*/
int copy_followed(const FollowedFile& file, FollowedFile* copy);

/*
** The most files the follower may queue at once (each one followed):
** POSIX, where each holds a descriptor, the descriptor limit (the soft
** RLIMIT_NOFILE) less 64 for everything else, but at least 64; Windows,
** where a queued file is an identity, 1024.
*/
std::size_t queue_limit();

/*
** Runs `run(arg)` on a thread of its own, the follower's, so that its polls
** go on while a write of the display waits, and returns 0.  Returns -1,
** with no thread started, where the polls are to run in step on the
** display's thread instead: where a test has replaced the system's sleep
** with a clock of its own, and where the system refuses a thread.
*/
int start_follower_thread(void (*run)(void*), void* arg);

/* Waits for the thread start_follower_thread() started to end; does
   nothing when none runs. */
void join_follower_thread();

/* Lets go of the file until the next find_file(): closes its handle where
   files are not kept open, and does nothing where they are. */
void release_file(FollowedFile* file);

/* Closes the file for good, whatever it holds. */
void close_followed(FollowedFile* file);

/*
** True when standard output, which stdout_kind() found to be a pipe or
** socket, has lost its reader, so that any write there would fail; false
** while it has one or when the system cannot tell.  Found without writing.
** When it returns true, last_error_text() gives the error the write would
** have had.
*/
bool stdout_reader_gone();

/* Does to the process what the system does to one that writes to a pipe
   without a reader: where the system has SIGPIPE it is raised, which ends
   the process unless it is ignored; elsewhere nothing. */
void raise_broken_pipe();

// ---- Text beyond ASCII: the UTF-16 display's output, the command line and
// ---- file names, the program's own text on Windows.

// How the UTF-16 display writes its text: on POSIX decided once, in
// platform_start(), from the locale; on Windows always converted (to a
// console as characters, into a file or pipe in the ANSI code page).
enum class TextForm {
    latin1,      // one byte per unit: up to 0xFF as that byte, else '?'
    utf8,        // UTF-8, written as it is
    converted,   // UTF-8, converted on its way out (convert_text(), or a
                 // console's write_console())
};

/* The form platform_start() chose. */
TextForm text_form();

/*
** The one conversion of text into bytes.  Converts UTF-8 text, whole
** characters, from the front of the `count` bytes at `utf8` into the
** encoding a file, pipe or terminal takes: the locale's encoding through
** iconv(3) (POSIX, where text_form() is TextForm::converted) or the ANSI
** code page (Windows), with '?' for a character the encoding cannot hold
** (never a look-alike), and a NUL as a NUL.
** Stops when `out` is full; `room` of 4 * count + 8 always holds all of it.
** Sets *used to the input bytes taken and returns the bytes put in `out`.
*/
std::size_t convert_text(const char* utf8, std::size_t count, char* out, std::size_t room,
                         std::size_t* used);

/* True where the stream is a console that takes characters rather than
   bytes (Windows); its text goes through write_console(). */
bool is_console(Stream stream);

/*
** Writes `count` bytes of UTF-8 text, whole characters only, to a stream
** that is_console(), as characters (UTF-16 through WriteConsoleW),
** unbuffered.  Returns 0, or -1 with the error kept for last_error_text().
*/
int write_console(Stream to, const char* utf8, std::size_t count);

/*
** Replaces *argc and *argv with the command line as the program works with
** it: on POSIX the arguments as they are; on Windows the UTF-16 command
** line, split by the system's rules and each argument converted to UTF-8,
** so that a name outside the ANSI code page arrives whole.  The result
** lives until the program ends.  Returns 0, or -1 when the system's
** command line cannot be had (the arguments are then left as they are).
*/
int take_command_line(int* argc, const char* const** argv);

// True where the program's own text is UTF-8 inside and is converted on
// its way out (Windows, where it shows names from the UTF-16 command
// line).  False where its bytes go out as they are (POSIX, where a name is
// shown as the bytes it was given in).
extern const bool program_text_converted;

}  // namespace ferrik
