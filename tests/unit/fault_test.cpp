// Faults injected at every system call ferrik makes: the real POSIX
// platform file runs, in this process, with the entries of its table of
// system calls (platform/posix_calls.h) replaced.  Standard output and
// standard error are captured here; the shown file is a real file.  Each
// call is made to fail, to be interrupted or to do less than asked, at its
// first use and at a later one.  Whatever happens, the output is either
// complete and exact, or ends with one true message and the exit code -1:
// never a byte twice, never a partial output that ends with 0, never a hang.
#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <sys/sendfile.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "display/display.h"
#include "platform/posix_calls.h"
#include "tests/support/support.h"
#include "text/texts.h"
#include "version.h"

using namespace std::string_literals;

namespace {

enum Call { call_open, call_stat, call_statx, call_fstat, call_pread, call_sendfile, call_write, call_read,
            call_poll, call_nanosleep, call_count };

const char* const call_names[] = {"open", "stat", "statx", "fstat", "pread", "sendfile", "write",
                                  "read", "poll", "nanosleep"};

enum class Fault {
    eintr,        // interrupted before anything was done
    short_one,    // does half of what was asked
    zero,         // write: takes nothing, and says no error
    eio,
    enospc,
    epipe,
    einval,       // sendfile: this pair of descriptors cannot be used
    eacces,
    eagain,       // write: a non-blocking descriptor whose pipe is full
};

const char* fault_name(Fault f)
{
    switch (f) {
    case Fault::eintr: return "EINTR";
    case Fault::short_one: return "a short transfer";
    case Fault::zero: return "0 bytes";
    case Fault::eio: return "EIO";
    case Fault::enospc: return "ENOSPC";
    case Fault::epipe: return "EPIPE";
    case Fault::einval: return "EINVAL";
    case Fault::eacces: return "EACCES";
    case Fault::eagain: return "EAGAIN";
    }
    return "?";
}

// What the run is: how its output is taken, and what happens while it
// follows.  Every scenario shows the file from its start.
enum class Scenario {
    pipe,      // standard output a pipe: the bytes are read and written
    file,      // standard output a file: the bytes go by sendfile
    follow,    // -f into a pipe: an append at the second pause
    rotate,    // -f into a pipe: the file renamed away and a new one
               // created under its name at the second pause
    question,  // the file starts with the byte-order mark: asked, "y"
};

// Everything the replaced calls share.
struct World {
    Call call;
    Fault fault;
    int at;                        // the use of `call` that fails (1 = first)
    int uses[call_count];
    std::string out, err;
    bool out_is_file;
    std::string input;
    std::size_t input_used;
    int pauses;
    std::uint64_t slept_ms;        // what the pauses asked for, together
    std::function<void(int)> on_pause;
    bool end_follow;               // every size query of the shown file fails from now on
    bool spun;                     // a call was repeated without end
    std::uint64_t read_bytes;      // by pread
    // The endless file: reports a size of 0, holds `endless_size` bytes.
    std::string endless_name;
    int endless_fd;
    int endless_copy;
    std::uint64_t endless_size;
    int writes_left;               // to standard output before EPIPE; -1: no end
    int err_writes;
    int writable_waits;            // polls for standard output to take more,
                                   // or standard input to have more
};

World world;

// True when this use of `call` is the one to disturb.
bool hit(Call call)
{
    return ++world.uses[call] == world.at && world.call == call;
}

int fail_with(int error)
{
    errno = error;
    return -1;
}

int fault_errno()
{
    switch (world.fault) {
    case Fault::eintr: return EINTR;
    case Fault::enospc: return ENOSPC;
    case Fault::epipe: return EPIPE;
    case Fault::einval: return EINVAL;
    case Fault::eacces: return EACCES;
    case Fault::eagain: return EAGAIN;
    default: return EIO;
    }
}

char endless_byte(std::uint64_t position)
{
    return static_cast<char>('a' + position % 23);
}

int fake_open(const char* name, int flags, ...)
{
    if (std::strcmp(name, "/dev/tty") == 0)
        return fail_with(ENXIO);
    if (hit(call_open))
        return fail_with(fault_errno());
    int fd = ::open(name, flags);
    if (name == world.endless_name)
        world.endless_fd = fd;
    return fd;
}

int fake_close(int fd)
{
    return ::close(fd);
}

// Standard descriptors are open; a pipe's size is not asked about.  A
// duplicate (the display's copy of the shown file) is a real one, and a
// duplicate of the endless file is endless too.
int fake_fcntl(int fd, int command, ...)
{
    if (command == F_DUPFD_CLOEXEC) {
        int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
        if (copy != -1 && fd == world.endless_fd)
            world.endless_copy = copy;
        return copy;
    }
    return command == F_GETFD ? 0 : fail_with(EBADF);
}

int fake_dup2(int, int)
{
    return fail_with(EBADF);
}

int fake_isatty(int)
{
    return 0;
}

int fake_fstat(int fd, struct stat* st)
{
    if (fd == 1) {
        std::memset(st, 0, sizeof *st);
        st->st_mode = world.out_is_file ? S_IFREG | 0644 : S_IFIFO | 0600;
        return 0;
    }
    if (world.end_follow || hit(call_fstat))
        return fail_with(EIO);
    int result = ::fstat(fd, st);
    if (fd == world.endless_fd || fd == world.endless_copy)
        st->st_size = 0;
    return result;
}

int fake_stat(const char* name, struct stat* st)
{
    if (hit(call_stat))
        return fail_with(fault_errno());
    return ::stat(name, st);
}

int fake_statx(int dir, const char* name, int flags, unsigned mask, struct statx* st)
{
    if (hit(call_statx))
        return fail_with(fault_errno());
    return ::statx(dir, name, flags, mask, st);
}

int fake_fadvise(int, off_t, off_t, int)
{
    return 0;
}

ssize_t fake_pread(int fd, void* buffer, std::size_t count, off_t offset)
{
    if (hit(call_pread)) {
        if (world.fault != Fault::short_one)
            return fail_with(fault_errno());
        count = std::max<std::size_t>(count / 2, 1);
    }
    if (world.read_bytes > 4 * ferrik::measure_limit) {
        world.spun = true;
        return fail_with(EDOM);
    }
    ssize_t n;
    if (fd == world.endless_fd || fd == world.endless_copy) {
        std::uint64_t at = static_cast<std::uint64_t>(offset);
        std::uint64_t left = at < world.endless_size ? world.endless_size - at : 0;
        n = static_cast<ssize_t>(std::min<std::uint64_t>(count, left));
        for (ssize_t i = 0; i < n; ++i)
            static_cast<char*>(buffer)[i] = endless_byte(at + static_cast<std::uint64_t>(i));
    } else {
        n = ::pread(fd, buffer, count, offset);
    }
    if (n > 0)
        world.read_bytes += static_cast<std::uint64_t>(n);
    return n;
}

// Standard output a file: up to 64 KiB a call, appended to what is shown.
ssize_t fake_sendfile(int out, int in, off_t* offset, std::size_t count)
{
    if (out != 1)
        return fail_with(EBADF);
    count = std::min<std::size_t>(count, 64 * 1024);
    if (hit(call_sendfile)) {
        if (world.fault != Fault::short_one)
            return fail_with(fault_errno());
        count = std::max<std::size_t>(count / 2, 1);
    }
    std::string bytes(count, '\0');
    ssize_t n = ::pread(in, bytes.data(), count, *offset);
    if (n < 0)
        return -1;
    world.out.append(bytes, 0, static_cast<std::size_t>(n));
    *offset += n;
    return n;
}

ssize_t fake_write(int fd, const void* data, std::size_t count)
{
    const char* p = static_cast<const char*>(data);
    if (fd == 2) {
        ++world.err_writes;
        world.err.append(p, count);
        return static_cast<ssize_t>(count);
    }
    if (fd != 1)
        return fail_with(EBADF);
    if (world.uses[call_write] > 100000) {
        world.spun = true;
        return fail_with(EDOM);
    }
    if (world.writes_left == 0)
        return fail_with(EPIPE);
    if (world.writes_left > 0)
        --world.writes_left;
    if (hit(call_write)) {
        if (world.fault == Fault::zero)
            return 0;
        if (world.fault != Fault::short_one)
            return fail_with(fault_errno());
        count = std::max<std::size_t>(count / 2, 1);
    }
    world.out.append(p, count);
    return static_cast<ssize_t>(count);
}

ssize_t fake_read(int fd, void* buffer, std::size_t count)
{
    if (fd != 0)
        return fail_with(EBADF);
    if (hit(call_read))
        return fail_with(fault_errno());
    std::size_t n = std::min(count, world.input.size() - world.input_used);
    std::memcpy(buffer, world.input.data() + world.input_used, n);
    world.input_used += n;
    return static_cast<ssize_t>(n);
}

// Never sleeps: each pause is a step of the scenario.  A run that pauses
// for over a minute of its time is ended by a failing size query, and
// counted as a hang.
int fake_nanosleep(const struct timespec* length, struct timespec*)
{
    if (hit(call_nanosleep))
        return fail_with(EINTR);
    ++world.pauses;
    world.slept_ms += static_cast<std::uint64_t>(length->tv_sec) * 1000 +
                      static_cast<std::uint64_t>(length->tv_nsec) / 1000000;
    if (world.on_pause)
        world.on_pause(world.pauses);
    if (world.slept_ms > 60000) {
        world.spun = true;
        world.end_follow = true;
    }
    return 0;
}

int fake_poll(struct pollfd* fds, nfds_t, int)
{
    if (hit(call_poll))
        return fail_with(EINTR);
    if (fds[0].events == POLLOUT || fds[0].events == POLLIN) {
        ++world.writable_waits;
        fds[0].revents = fds[0].events;
        return 1;
    }
    fds[0].revents = 0;
    return 0;
}

int fake_raise(int)
{
    return 0;
}

const ferrik::SystemCalls fakes = {
    fake_open, fake_close, fake_fcntl, fake_dup2, fake_isatty, fake_fstat, fake_stat,
    fake_statx, fake_fadvise, fake_pread, fake_sendfile, fake_write, fake_read, fake_nanosleep,
    fake_poll, fake_raise, ::getrlimit, ::pthread_create, ::pthread_join,
};

// `n` bytes, all different from their neighbours, so that a byte shown
// twice or left out shows.
std::string content(std::size_t n)
{
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>((i * 7 + i / 256) & 0xFF);
    return s;
}

void write_file(const std::string& path, const std::string& bytes)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    std::fclose(f);
}

class Faults : public testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/ferrik-faults-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr) << std::strerror(errno);
        dir_ = tmpl;
        setenv("LC_ALL", "C", 1);
        real_ = ferrik::system_calls;
        ferrik::system_calls = fakes;
    }
    void TearDown() override
    {
        ferrik::system_calls = real_;
        if (std::system(("rm -rf '" + dir_ + "'").c_str()) != 0) {
            // A directory left in /tmp is harmless.
        }
    }

    // Runs ferrik in this process with `args`, `name` last; returns the
    // exit code.
    int run(std::vector<std::string> args, const std::string& name)
    {
        args.insert(args.begin(), "ferrik");
        args.push_back(name);
        std::vector<const char*> argv;
        for (const std::string& a : args)
            argv.push_back(a.c_str());
        const std::vector<int> before = open_descriptors();
        int code = ferrik::run_display(static_cast<int>(argv.size()), argv.data());
        // The run ends with its files open, as a process would leave them
        // to the system; this process runs on.
        for (int fd : open_descriptors())
            if (std::find(before.begin(), before.end(), fd) == before.end())
                ::close(fd);
        return code;
    }

    // The descriptors open in this process.
    static std::vector<int> open_descriptors()
    {
        std::vector<int> open;
        for (int fd = 0; fd < 1024; ++fd)
            if (::fcntl(fd, F_GETFD) != -1)
                open.push_back(fd);
        return open;
    }

    void reset(Call call, Fault fault, int at)
    {
        world.~World();
        new (&world) World{};
        world.call = call;
        world.fault = fault;
        world.at = at;
        world.endless_fd = -1;
        world.endless_copy = -1;
        world.writes_left = -1;
    }

    std::string dir_;
    ferrik::SystemCalls real_;
};

const std::string banner = "ferrik " FERRIK_VERSION "\n";

struct Case {
    Call call;
    Fault fault;
    int at;
    Scenario scenario;
    // What ends the run: "" when it completes; else the message, on
    // standard output (a read error) or standard error (an output error).
    std::string message;
    bool on_stderr = false;
};

// One of the program's texts with its %s placeholders filled in order.
std::string fill(std::string_view format, std::initializer_list<std::string_view> fills)
{
    std::string out(format);
    for (std::string_view f : fills)
        out.replace(out.find("%s"), 2, f);
    return out;
}

std::string output_error(std::string_view why)
{
    return fill(ferrik::text::output_failure, {why});
}

const std::string read_error = fill(ferrik::text::read_error, {"%NAME%"});
const std::string open_error = fill(ferrik::text::open_error, {"%NAME%", "Input/output error"});

const Case cases[] = {
    {call_open, Fault::eintr, 1, Scenario::pipe, ""},
    {call_open, Fault::eintr, 2, Scenario::rotate, ""},
    {call_open, Fault::eacces, 2, Scenario::rotate, ""},   // looked at again at the next poll
    {call_statx, Fault::eio, 1, Scenario::pipe, open_error},   // the shown file's identity
    {call_statx, Fault::eintr, 2, Scenario::rotate, ""},       // the name's: looked at again
    {call_statx, Fault::eio, 3, Scenario::rotate, ""},
    {call_fstat, Fault::eio, 1, Scenario::pipe, open_error},
    {call_fstat, Fault::eio, 2, Scenario::pipe, read_error},
    {call_fstat, Fault::eio, 3, Scenario::follow, read_error},
    {call_fstat, Fault::eio, 5, Scenario::follow, read_error},
    {call_pread, Fault::eintr, 1, Scenario::pipe, ""},
    {call_pread, Fault::eintr, 3, Scenario::pipe, ""},
    {call_pread, Fault::short_one, 1, Scenario::pipe, ""},
    {call_pread, Fault::short_one, 3, Scenario::pipe, ""},
    {call_pread, Fault::short_one, 5, Scenario::follow, ""},
    {call_pread, Fault::eio, 1, Scenario::pipe, read_error},
    {call_pread, Fault::eio, 3, Scenario::pipe, read_error},
    {call_pread, Fault::eio, 6, Scenario::follow, read_error},
    {call_sendfile, Fault::eintr, 1, Scenario::file, ""},
    {call_sendfile, Fault::eintr, 3, Scenario::file, ""},
    {call_sendfile, Fault::short_one, 1, Scenario::file, ""},
    {call_sendfile, Fault::short_one, 3, Scenario::file, ""},
    {call_sendfile, Fault::einval, 1, Scenario::file, ""},   // the copy takes over
    {call_sendfile, Fault::einval, 3, Scenario::file, ""},
    {call_write, Fault::eintr, 1, Scenario::pipe, ""},
    {call_write, Fault::eintr, 3, Scenario::pipe, ""},
    {call_write, Fault::short_one, 1, Scenario::pipe, ""},
    {call_write, Fault::short_one, 3, Scenario::pipe, ""},
    {call_write, Fault::short_one, 1, Scenario::file, ""},
    {call_write, Fault::zero, 1, Scenario::pipe, output_error("Input/output error"), true},
    {call_write, Fault::zero, 3, Scenario::pipe, output_error("Input/output error"), true},
    {call_write, Fault::zero, 1, Scenario::file, output_error("Input/output error"), true},
    {call_write, Fault::enospc, 1, Scenario::pipe, output_error("No space left on device"), true},
    {call_write, Fault::enospc, 3, Scenario::pipe, output_error("No space left on device"), true},
    {call_write, Fault::enospc, 1, Scenario::file, output_error("No space left on device"), true},
    {call_write, Fault::enospc, 3, Scenario::follow, output_error("No space left on device"), true},
    {call_write, Fault::eagain, 1, Scenario::pipe, ""},   // waited for, and written
    {call_write, Fault::eagain, 3, Scenario::pipe, ""},
    {call_write, Fault::eagain, 3, Scenario::follow, ""},
    {call_write, Fault::epipe, 1, Scenario::pipe, output_error("Broken pipe"), true},
    {call_write, Fault::epipe, 3, Scenario::pipe, output_error("Broken pipe"), true},
    {call_read, Fault::eintr, 1, Scenario::question, ""},
    {call_read, Fault::eintr, 2, Scenario::question, ""},
    {call_read, Fault::eagain, 1, Scenario::question, ""},   // the answer waited for
    {call_poll, Fault::eintr, 1, Scenario::follow, ""},
    {call_poll, Fault::eintr, 3, Scenario::follow, ""},
    {call_nanosleep, Fault::eintr, 1, Scenario::follow, ""},
    {call_nanosleep, Fault::eintr, 3, Scenario::follow, ""},
};

std::string replace_name(std::string text, const std::string& name)
{
    std::size_t at = text.find("%NAME%");
    return at == std::string::npos ? text : text.replace(at, 6, name);
}

// Runs each case of `call` and checks what came of it.
void run_cases(Call call,
               const std::function<int(const Case&, std::string*, std::string*, std::string*)>& go)
{
    int ran = 0;
    for (const Case& c : cases) {
        if (c.call != call)
            continue;
        ++ran;
        SCOPED_TRACE(std::string(call_names[c.call]) + ": " + fault_name(c.fault) + " at use " +
                     std::to_string(c.at));
        std::string full, name, err_expected;
        int code = go(c, &full, &name, &err_expected);
        EXPECT_FALSE(world.spun) << "a call was repeated without end";
        EXPECT_GE(world.uses[c.call], c.at) << "the fault was never reached";
        if (c.fault == Fault::eagain) {
            EXPECT_GT(world.writable_waits, 0) << "tried again without waiting";
        }
        std::string message = replace_name(c.message, name);
        if (c.message.empty()) {
            // A run that follows ends only by the failing size query.
            bool follows = c.scenario == Scenario::follow || c.scenario == Scenario::rotate;
            EXPECT_EQ(code, follows ? -1 : 0);
            EXPECT_TRUE(support::same_bytes(full, world.out));
            EXPECT_EQ(world.err, err_expected);
            continue;
        }
        EXPECT_EQ(code, -1);
        std::string shown = world.out;
        if (!c.on_stderr) {
            bool ends_so = shown.size() >= message.size() &&
                           shown.compare(shown.size() - message.size(), message.size(), message) == 0;
            EXPECT_TRUE(ends_so) << "does not end with " << message;
            if (ends_so)
                shown.resize(shown.size() - message.size());
            EXPECT_EQ(world.err, err_expected);
        } else {
            EXPECT_EQ(world.err, err_expected + message);
        }
        EXPECT_TRUE(support::same_bytes(full.substr(0, shown.size()), shown))
            << "not a part of the output that completes (a byte twice, or one left out)";
    }
    EXPECT_GT(ran, 0);
}

}  // namespace

// Each scenario, with the fault of the case.  Sets *full to the output of
// a run that completes (for -f: up to the size query that ends it), *name
// to the file's name and *err to what standard error holds before any
// message.  Returns the exit code.
class FaultRuns : public Faults {
protected:
    int go(const Case& c, std::string* full, std::string* name, std::string* err)
    {
        reset(c.call, c.fault, c.at);
        *name = dir_ + "/shown.log";
        const std::string bytes = content(300000);
        write_file(*name, bytes);
        *full = banner + bytes;
        *err = "";
        world.out_is_file = c.scenario == Scenario::file;
        const std::string end = replace_name(read_error, *name);
        switch (c.scenario) {
        case Scenario::pipe:
        case Scenario::file:
            return run({"+0"}, *name);
        case Scenario::follow:
            world.on_pause = [&](int n) {
                if (n == 2)
                    write_file(*name, bytes + "more\n");
                if (n == 4)
                    world.end_follow = true;
            };
            *full += "more\n" + end;
            if (!c.message.empty())
                full->resize(full->size() - end.size());
            return run({"-f", "+0"}, *name);
        case Scenario::rotate:
            world.on_pause = [&](int n) {
                if (n == 2) {
                    EXPECT_EQ(::rename(name->c_str(), (*name + ".1").c_str()), 0);
                    write_file(*name, "new\n");
                }
                // The old file is finished a quiet second after the new
                // one was found, and the new one shown.
                if (world.slept_ms >= 5000)
                    world.end_follow = true;
            };
            *full += "new\n" + end;
            *err = fill(ferrik::text::new_file_notice, {*name});
            return run({"-f", "+0"}, *name);
        case Scenario::question:
            write_file(*name, "\xff\xfe" "h\0i\0!\0"s);
            *full = banner + "hi!";
            *err = ferrik::text::question;
            world.input = "y\n";
            return run({"+0"}, *name);
        }
        return 0;
    }

    void check(Call call)
    {
        run_cases(call, [&](const Case& c, std::string* f, std::string* n, std::string* e) {
            return go(c, f, n, e);
        });
    }
};

TEST_F(FaultRuns, Open) { check(call_open); }
TEST_F(FaultRuns, Statx) { check(call_statx); }
TEST_F(FaultRuns, Fstat) { check(call_fstat); }
TEST_F(FaultRuns, Pread) { check(call_pread); }
TEST_F(FaultRuns, Sendfile) { check(call_sendfile); }
TEST_F(FaultRuns, Write) { check(call_write); }
TEST_F(FaultRuns, ReadOfStandardInput) { check(call_read); }
TEST_F(FaultRuns, Poll) { check(call_poll); }
TEST_F(FaultRuns, Nanosleep) { check(call_nanosleep); }

// The bound of a read-through, as the manual page states it.
constexpr std::uint64_t sixty_four_mib = 64 * 1024 * 1024;

// A file that reports a size of 0 and never seems to end (as
// /proc/self/pagemap, 256 GiB) is read through only up to 64 MiB to find
// its length: -16 shows from 16 bytes before the bound on, and the bytes
// read are the bound's, and three chunks': the look for a byte-order mark,
// and two shown.  The reader of the output goes once it has the first
// chunk.
TEST_F(FaultRuns, ReadThroughIsBounded)
{
    reset(call_count, Fault::eio, 0);
    world.endless_name = dir_ + "/endless";
    write_file(world.endless_name, "");
    world.endless_size = std::uint64_t{1} << 40;
    world.writes_left = 2;   // the banner, the first chunk
    EXPECT_EQ(run({"-16"}, world.endless_name), -1);
    EXPECT_FALSE(world.spun) << "read without a bound";
    std::string shown;
    for (std::uint64_t p = sixty_four_mib - 16; p < sixty_four_mib - 16 + ferrik::read_size; ++p)
        shown += endless_byte(p);
    EXPECT_TRUE(world.out == banner + shown) << "shown " << world.out.size() << " bytes";
    EXPECT_EQ(world.err, output_error("Broken pipe"));
    EXPECT_LE(world.read_bytes, sixty_four_mib + 3 * ferrik::read_size);
}

// A file of 70 MiB whose fstat reports 0 (as files under /proc, tracefs
// and some FUSE file systems do), followed with -f -30: its length is only
// found to be at least 64 MiB, which is never taken for a truncation.  The
// tail is shown once, without a notice, and what is appended follows it.
TEST_F(FaultRuns, ALongFileThatReportsNoSizeIsFollowedOnce)
{
    reset(call_count, Fault::eio, 0);
    world.endless_name = dir_ + "/long";
    write_file(world.endless_name, "");
    world.endless_size = sixty_four_mib + 6 * 1024 * 1024;
    world.on_pause = [&](int n) {
        if (n == 2)
            world.endless_size += 100;
        if (n == 3)
            world.end_follow = true;   // the size query fails: a read error ends the run
    };
    EXPECT_EQ(run({"-f", "-30"}, world.endless_name), -1);
    EXPECT_FALSE(world.spun);
    std::string shown = banner;
    for (std::uint64_t p = sixty_four_mib - 30; p < world.endless_size; ++p)
        shown += endless_byte(p);
    shown += fill(ferrik::text::read_error, {world.endless_name});
    EXPECT_TRUE(support::same_bytes(shown, world.out));
    EXPECT_EQ(world.err, "") << "no truncation notice";
    EXPECT_EQ(world.pauses, 3);
}

// Every line on standard error leaves in one write, so that it cannot
// interleave with other writers' lines: also with the longest name the
// command line takes, in every text the program has.
TEST_F(FaultRuns, ALineOnStandardErrorIsOneWrite)
{
    const std::string name(ferrik::max_name_length, 'n');
    for (std::string_view format : ferrik::text::all) {
        if (format.find("%s") == std::string_view::npos)
            continue;   // no name in it (nor a %c, which takes no string)
        SCOPED_TRACE(std::string(format.substr(0, 30)));
        reset(call_count, Fault::eio, 0);
        ferrik::out_start();
        const std::string f(format);
        ferrik::err_message(f.c_str(), name.c_str(), "Input/output error");
        EXPECT_EQ(world.err_writes, 1);
        EXPECT_GT(world.err.size(), name.size());
    }
}

// The follower's thread: refused by the system, it is reported so, and the
// polls run on the display's thread (as in the unit tests); granted, it
// runs its work once, only one at a time, and is waited for.  The real
// nanosleep stays, as a thread is started only where it is the system's.
TEST(FollowerThread, RefusedOrStarted)
{
    static int runs = 0;
    auto work = [](void*) { ++runs; };
    const ferrik::SystemCalls real = ferrik::system_calls;
    ferrik::system_calls.pthread_create = [](pthread_t*, const pthread_attr_t*, void* (*)(void*),
                                             void*) { return EAGAIN; };
    EXPECT_EQ(ferrik::start_follower_thread(work, nullptr), -1);
    ferrik::join_follower_thread();   // none to wait for
    ferrik::system_calls = real;
    EXPECT_EQ(runs, 0);
    ASSERT_EQ(ferrik::start_follower_thread(work, nullptr), 0);
    EXPECT_EQ(ferrik::start_follower_thread(work, nullptr), -1) << "a second thread";
    ferrik::join_follower_thread();
    EXPECT_EQ(runs, 1);
}
