// POSIX implementation of the platform operations (Linux).
#include <cerrno>
#include <clocale>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <iconv.h>
#include <langinfo.h>
#include <strings.h>
#include <sys/resource.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "platform/platform.h"
#include "platform/posix_calls.h"
#include "text/utf8.h"

namespace ferrik {

const char line_end[] = "\n";
const char help_switch[] = "";
const bool quoted_names = false;
const bool drive_paths = false;

SystemCalls system_calls = {
    ::open, ::close, ::fcntl, ::dup2, ::isatty, ::fstat, ::stat, ::statx, ::posix_fadvise,
    ::pread, ::sendfile, ::write, ::read, ::nanosleep, ::poll, ::raise, ::getrlimit,
    ::pthread_create, ::pthread_join,
};

namespace {

// Every call below on a file, descriptor or device goes through the table
// (posix_calls.h names those that do not).
SystemCalls& sys = system_calls;

thread_local int kept_error;   // errno of the last failed open or write, each thread's own
int tty = -2;     // descriptor of /dev/tty for the beep; -2 until opened

// Guards a closed standard descriptor: reopens it on /dev/null, opened so
// that every use of it fails (standard output read-only, standard input
// write-only).  Without this the next file opened would take the number
// and, for descriptor 1, the program's output would be aimed at the shown
// file.
void guard_closed(int fd, int flags)
{
    if (sys.fcntl(fd, F_GETFD) != -1 || errno != EBADF)
        return;
    int guard = sys.open("/dev/null", flags | O_CLOEXEC);
    if (guard != -1 && guard != fd) {
        sys.dup2(guard, fd);
        sys.close(guard);
    }
}

// Gives a pipe on standard output a buffer of pipe_size bytes, where it has
// less and the system allows; a larger one is left as it is.  Through the
// default 64 KiB pipe the reader and ferrik take turns every few KiB, each
// turn a wake-up and a system call; with 1 MiB they hand over far larger
// pieces (bench/run.sh, figure b).  Anything but a pipe fails the query.
void widen_pipe(int fd)
{
    constexpr int pipe_size = 1024 * 1024;
    int size = sys.fcntl(fd, F_GETPIPE_SZ);
    if (size > 0 && size < pipe_size && sys.fcntl(fd, F_SETPIPE_SZ, pipe_size) == -1) {
        // Refused (a limit of the system or of the user): the pipe stays.
    }
}

void choose_text_form();

// The one test of "a file whose bytes can be shown".
bool regular(const struct stat& st)
{
    return S_ISREG(st.st_mode);
}

// Writes all `count` bytes to `fd`, retrying after a signal.  A descriptor
// that a parent left non-blocking answers "try again" while its pipe is
// full: that is waited out, as a blocking write would.  A write that
// takes nothing is a failure, or the loop would never end.  Returns 0, or
// -1 with the error kept.
int write_all(int fd, const char* p, std::size_t count)
{
    while (count > 0) {
        ssize_t n = sys.write(fd, p, count);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // A reader gone shows as POLLERR, and the next write fails.
            struct pollfd writable = {fd, POLLOUT, 0};
            sys.poll(&writable, 1, -1);
            continue;
        }
        if (n <= 0) {
            kept_error = n < 0 ? errno : EIO;
            return -1;
        }
        p += n;
        count -= static_cast<std::size_t>(n);
    }
    return 0;
}

}  // namespace

int platform_start()
{
    guard_closed(0, O_WRONLY);
    guard_closed(1, O_RDONLY);
    guard_closed(2, O_RDONLY);
    widen_pipe(1);
    choose_text_form();
    return 0;
}

OutputKind stdout_kind()
{
    if (sys.isatty(1) == 1)
        return OutputKind::terminal;
    struct stat st;
    if (sys.fstat(1, &st) == 0 && (regular(st) || S_ISCHR(st.st_mode)))
        return OutputKind::file;
    return OutputKind::pipe;
}

// Opens `name` for reading, letting other processes do anything with it.
// Only a regular file is accepted.  Returns the descriptor, or -1 with
// *why set.
static int open_shared(const char* name, OpenFailure* why)
{
    // O_NONBLOCK: opening a FIFO must not wait for a writer.  It has no
    // effect on the regular files that are kept.
    int fd;
    do
        fd = sys.open(name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    while (fd == -1 && errno == EINTR);
    if (fd == -1) {
        kept_error = errno;
        if (errno == ENOENT || errno == ENOTDIR)
            *why = OpenFailure::missing;
        else if (errno == EACCES || errno == EPERM)
            *why = OpenFailure::denied;
        else if (errno == ENXIO || errno == ENODEV)   // a socket, a device without a driver
            *why = OpenFailure::not_regular;
        else
            *why = OpenFailure::other;
        return -1;
    }
    struct stat st;
    bool known = sys.fstat(fd, &st) == 0;
    if (!known || !regular(st)) {
        kept_error = errno;
        *why = !known                ? OpenFailure::other
               : S_ISDIR(st.st_mode) ? OpenFailure::directory
                                     : OpenFailure::not_regular;
        sys.close(fd);
        return -1;
    }
    sys.posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    return fd;
}

int read_at(FileHandle file, std::uint64_t position,
            std::span<unsigned char> buffer, std::size_t* delivered)
{
    for (;;) {
        ssize_t n = sys.pread(static_cast<int>(file), buffer.data(), buffer.size(),
                          static_cast<off_t>(position));
        if (n >= 0) {
            *delivered = static_cast<std::size_t>(n);
            return 0;
        }
        if (errno != EINTR)
            return -1;
    }
}

Send send_to_stdout(FileHandle file, std::uint64_t position,
                    std::uint64_t count, std::uint64_t* sent)
{
    off_t offset = static_cast<off_t>(position);
    for (;;) {
        ssize_t n = sys.sendfile(1, static_cast<int>(file), &offset,
                             static_cast<std::size_t>(count));
        if (n >= 0) {
            *sent = static_cast<std::uint64_t>(n);
            return Send::sent;
        }
        if (errno != EINTR)
            return Send::copy;
    }
}

int file_size(FileHandle file, std::uint64_t* size)
{
    struct stat st;
    if (sys.fstat(static_cast<int>(file), &st) != 0)
        return -1;
    *size = static_cast<std::uint64_t>(st.st_size);
    return 0;
}

bool sizes_exact()
{
    return false;
}

void pause_ms(unsigned milliseconds)
{
    struct timespec left = {static_cast<time_t>(milliseconds / 1000),
                            static_cast<long>(milliseconds % 1000) * 1000000L};
    while (sys.nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

// The terminal bell, on the controlling terminal: standard output may be a
// file or pipe that must carry nothing but the shown bytes.
void sound_beep()
{
    if (tty == -2)
        tty = sys.open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (tty >= 0 && sys.write(tty, "\a", 1) < 0) {
        // Nothing to report: a bell that cannot sound is not an error.
    }
}

int raw_write(Stream to, const void* data, std::size_t count)
{
    return write_all(to == Stream::out ? 1 : 2, static_cast<const char*>(data), count);
}

int read_stdin_char()
{
    unsigned char c;
    for (;;) {
        ssize_t n = sys.read(0, &c, 1);
        if (n == 1)
            return c;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // Left non-blocking by the program that started ferrik (often
            // together with standard output, the same open terminal): the
            // answer has not come yet, so it is waited for.
            struct pollfd readable = {0, POLLIN, 0};
            sys.poll(&readable, 1, -1);
            continue;
        }
        if (n == 0 || errno != EINTR)
            return -1;
    }
}

const char* last_error_text()
{
    return std::strerror(kept_error);
}

// ---- Following a file by its name -----------------------------------------

namespace {

// The identity and kind of the file that `name` names, or of the open
// descriptor `fd` when `name` is "".  The birth time comes from statx(),
// where the kernel and the file system give one; elsewhere it is 0, and
// stat() says the rest.  Returns 0, or -1 with errno set.
int identify(int fd, const char* name, FileIdentity* id, bool* is_regular)
{
    struct statx sx;
    int flags = *name == '\0' ? AT_EMPTY_PATH : 0;
    if (sys.statx(fd, name, flags, STATX_TYPE | STATX_INO | STATX_BTIME, &sx) == 0) {
        std::uint64_t born = 0;
        if ((sx.stx_mask & STATX_BTIME) != 0)
            born = static_cast<std::uint64_t>(sx.stx_btime.tv_sec) * 1000000000u +
                   sx.stx_btime.tv_nsec + 1;   // never 0, which says "none"
        *id = {makedev(sx.stx_dev_major, sx.stx_dev_minor), sx.stx_ino, born};
        *is_regular = S_ISREG(sx.stx_mode);
        return 0;
    }
    if (errno != ENOSYS && errno != EINVAL && errno != EPERM)
        return -1;
    // No statx (an old kernel, or a filter that refuses it).
    struct stat st;
    if ((*name == '\0' ? sys.fstat(fd, &st) : sys.stat(name, &st)) != 0)
        return -1;
    *id = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino), 0};
    *is_regular = regular(st);
    return 0;
}

}  // namespace

int name_identity(const char* name, FileIdentity* id)
{
    bool is_regular = false;
    return identify(AT_FDCWD, name, id, &is_regular) == 0 && is_regular ? 0 : -1;
}

int stdout_identity(FileIdentity* id)
{
    struct stat st;
    if (sys.fstat(1, &st) != 0 || !regular(st))
        return -1;
    *id = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino), 0};
    return 0;
}

// The descriptor is kept from the open to the close: it keeps no other
// process from writing, renaming or deleting the file, and a deleted file
// can still be read to its end through it.
int open_followed(const char* name, Access, FollowedFile* file, OpenFailure* why)
{
    int fd = open_shared(name, why);
    if (fd == -1)
        return -1;
    FileIdentity id;
    bool is_regular = false;
    if (identify(fd, "", &id, &is_regular) != 0) {
        kept_error = errno;
        *why = OpenFailure::other;
        sys.close(fd);
        return -1;
    }
    *file = {fd, id, no_file};
    return 0;
}

Found find_file(FollowedFile*, Access)
{
    return Found::ready;
}

int copy_followed(const FollowedFile& file, FollowedFile* copy)
{
    int fd = sys.fcntl(static_cast<int>(file.handle), F_DUPFD_CLOEXEC, 0);
    if (fd == -1)
        return -1;
    *copy = {fd, file.identity, no_file};
    return 0;
}

std::size_t queue_limit()
{
    constexpr rlim_t least = 64;
    constexpr rlim_t others = 64;   // the standard streams, /dev/tty, the
                                    // shown file and the display's copy, and room
    struct rlimit limit;
    if (sys.getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur < least + others)
        return least;
    if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur - others > 1u << 20)
        return 1u << 20;
    return static_cast<std::size_t>(limit.rlim_cur - others);
}

namespace {

// nanosleep as the table had it at start, before any test could replace it.
const decltype(SystemCalls::nanosleep) system_nanosleep = system_calls.nanosleep;

// The follower's thread: what it runs, and whether it was started.
struct FollowerThread {
    pthread_t thread;
    void (*run)(void*);
    void* arg;
    bool started;
};
FollowerThread follower;

void* run_follower(void*)
{
    follower.run(follower.arg);
    return nullptr;
}

}  // namespace

// A test that links this file and replaces nanosleep drives the polls
// with its own clock, on its own thread.
int start_follower_thread(void (*run)(void*), void* arg)
{
    if (sys.nanosleep != system_nanosleep || follower.started)
        return -1;
    follower.run = run;
    follower.arg = arg;
    if (sys.pthread_create(&follower.thread, nullptr, run_follower, nullptr) != 0)
        return -1;
    follower.started = true;
    return 0;
}

void join_follower_thread()
{
    if (!follower.started)
        return;
    sys.pthread_join(follower.thread, nullptr);
    follower.started = false;
}

void release_file(FollowedFile*)
{
}

void close_followed(FollowedFile* file)
{
    if (file->handle != no_file)
        sys.close(static_cast<int>(file->handle));
    file->handle = no_file;
}

// Asked with no events, poll() still reports POLLERR on the write end of a
// pipe whose reader has gone, and POLLHUP on a Unix-domain socket whose
// peer has closed it.  A TCP peer's close is only a FIN, which tells
// nothing until the next write; POLLRDHUP is not asked for, since it would
// also end ferrik when a reader merely shuts down its own sending side.
bool stdout_reader_gone()
{
    struct pollfd out = {1, 0, 0};
    if (sys.poll(&out, 1, 0) != 1 || (out.revents & (POLLERR | POLLHUP)) == 0)
        return false;
    kept_error = EPIPE;
    return true;
}

void raise_broken_pipe()
{
    sys.raise(SIGPIPE);
}

// ---- Text beyond ASCII: the UTF-16 display's output, the command line and
// ---- file names.

const bool program_text_converted = false;

namespace {

struct TextOutput {
    TextForm form;
    iconv_t converter;                  // UTF-8 to the locale's encoding
};

TextOutput text_output = {TextForm::latin1, reinterpret_cast<iconv_t>(-1)};

bool same_name(const char* a, const char* b)
{
    return strcasecmp(a, b) == 0;
}

// The character type comes from the environment; nothing else of the locale
// is taken, so the program's own messages stay as they are.  The C and POSIX
// locales (ASCII) and a Latin-1 locale keep one byte per unit.  A converter
// that cannot be had leaves the same.
void choose_text_form()
{
    setlocale(LC_CTYPE, "");
    const char* codeset = nl_langinfo(CODESET);
    if (same_name(codeset, "UTF-8") || same_name(codeset, "UTF8")) {
        text_output.form = TextForm::utf8;
        return;
    }
    if (same_name(codeset, "ANSI_X3.4-1968") || same_name(codeset, "ASCII") ||
        same_name(codeset, "US-ASCII") || same_name(codeset, "ISO-8859-1") ||
        same_name(codeset, "ISO8859-1"))
        return;
    text_output.converter = iconv_open(codeset, "UTF-8");
    if (text_output.converter != reinterpret_cast<iconv_t>(-1))
        text_output.form = TextForm::converted;
}

}  // namespace

TextForm text_form()
{
    return text_output.form;
}

// A character the encoding cannot hold becomes '?', which every encoding a
// locale names holds as the ASCII byte; the rest of the text goes on.  Each
// call ends in the initial shift state, for the encodings that have one.
std::size_t convert_text(const char* utf8, std::size_t count, char* out, std::size_t room,
                         std::size_t* used)
{
    if (text_output.form != TextForm::converted) {
        std::size_t n = count < room ? count : room;
        std::memcpy(out, utf8, n);
        *used = n;
        return n;
    }
    char* in = const_cast<char*>(utf8);
    std::size_t in_left = count;
    char* next = out;
    std::size_t out_left = room;
    while (in_left > 0) {
        if (iconv(text_output.converter, &in, &in_left, &next, &out_left) != static_cast<std::size_t>(-1))
            continue;
        if (errno != EILSEQ || out_left == 0)
            break;   // full (E2BIG), or a cut character at the end (EINVAL)
        std::size_t skip = utf8_length(static_cast<unsigned char>(*in));
        skip = skip < in_left ? skip : in_left;
        in += skip;
        in_left -= skip;
        *next++ = '?';
        --out_left;
    }
    iconv(text_output.converter, nullptr, nullptr, &next, &out_left);
    *used = count - in_left;
    return room - out_left;
}

bool is_console(Stream)
{
    return false;
}

int write_console(Stream to, const char* utf8, std::size_t count)
{
    return raw_write(to, utf8, count);
}

int take_command_line(int*, const char* const**)
{
    return 0;
}

}  // namespace ferrik
