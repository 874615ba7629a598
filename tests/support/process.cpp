/*
 * Runs the ferrik binary, or a helper command, as a child process for end-to-end tests and
 * collects its output, exit code or signal. Process::start forks with three pipes and puts the
 * child in a process group of its own; pump moves pipe data into the result, read_until waits on
 * it, and wait or finish closes standard input, drains both streams and reaps the child. TempDir,
 * append, truncate_to and EnvSetting prepare files and environment around a run.
 */
#include "tests/support/process.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace e2e {

std::vector<std::string> ferrik_command()
{
    std::vector<std::string> command;
    // A non-empty FERRIK_RUNNER goes before the binary, which a non-empty FERRIK_UNDER_TEST
    // replaces.
    if (const char* runner = std::getenv("FERRIK_RUNNER"); runner && *runner)
        command.push_back(runner);
    const char* binary = std::getenv("FERRIK_UNDER_TEST");
    command.push_back(binary && *binary ? binary : FERRIK_BINARY);
    return command;
}

std::string text(const std::string& s)
{
    const char* style = std::getenv("FERRIK_LINE_END");
    // Only FERRIK_LINE_END=crlf changes anything; each \n gains a \r before it, so an existing
    // \r\n becomes \r\r\n.
    if (!style || std::strcmp(style, "crlf") != 0)
        return s;
    std::string r;
    for (char c : s) {
        if (c == '\n')
            r += '\r';
        r += c;
    }
    return r;
}

bool under_wine()
{
    const char* runner = std::getenv("FERRIK_RUNNER");
    if (!runner)
        return false;
    const char* base = std::strrchr(runner, '/');
    // Compares the first four characters of the runner's base name, so wine64 counts too.
    return std::strncmp(base ? base + 1 : runner, "wine", 4) == 0;
}

std::size_t longest_name()
{
    return 4095;
}

Process::Process(const std::vector<std::string>& args, const Input& input,
                 const char* stdout_path, bool close_stdout)
{
    std::vector<std::string> command = ferrik_command();
    command.insert(command.end(), args.begin(), args.end());
    start(command, input, stdout_path, close_stdout, input.kept_open);
}

Process::Process(const Helper& helper)
{
    // A helper runs its command as given, with no input written and standard input kept open for
    // send().
    start(helper.command, {}, nullptr, false, true);
}

void Process::start(const std::vector<std::string>& command_line, const Input& input,
                    const char* stdout_path, bool close_stdout, bool keep_input)
{
    std::vector<std::string> command = command_line;
    // Close-on-exec: a child must not hold the pipes of another one running
    // beside it, or that one's end of output would never be seen.
    int out[2], err[2], in[2];
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0 ||
        pipe2(in, O_CLOEXEC) != 0)
        std::abort();
    // Ignored, so writing to a child that has stopped reading fails with EPIPE instead of ending
    // the test process.
    signal(SIGPIPE, SIG_IGN);   // for our side of the stdin pipe
    pid_ = fork();
    if (pid_ == 0) {
        // A group of its own, so that ending it ends whatever it started
        // too (a ferrik in a shell's pipeline, Wine's processes).
        setpgid(0, 0);
        // The child gets the default back before exec, so the program under test meets a broken
        // pipe as usual.
        signal(SIGPIPE, SIG_DFL);
        dup2(in[0], 0);
        if (close_stdout)
            close(1);
        else if (stdout_path)
            dup2(open(stdout_path, O_WRONLY | O_CREAT | O_TRUNC, 0644), 1);
        else
            dup2(out[1], 1);
        dup2(err[1], 2);
        // Only the dup2 copies remain in the child, so no stray pipe end keeps a stream open.
        for (int fd : {out[0], out[1], err[0], err[1], in[0], in[1]})
            close(fd);
        std::vector<char*> argv;
        for (std::string& a : command)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        // Reached only when exec fails; 127 then shows up as the exit code.
        _exit(127);
    }
    // The group is set on both sides of the fork, so that it exists before
    // anything here signals it, whichever side runs first.
    setpgid(pid_, pid_);
    pgid_ = pid_;
    // The parent drops the child's ends, so end of output appears once the child and its group
    // have closed theirs.
    close(out[1]);
    close(err[1]);
    close(in[0]);
    // A program that has ended before its input arrived did not need it (what
    // it printed says whether that was right): a closed pipe is no failure.
    if (input.given && !input.data.empty() &&
        write(in[1], input.data.data(), input.data.size()) < 0 && errno != EPIPE) {
        ADD_FAILURE() << "could not write standard input: " << std::strerror(errno);
    }
    // Kept open for send(); closed, the child reads end of input right after the given data.
    if (keep_input)
        in_fd_ = in[1];
    else
        close(in[1]);
    out_fd_ = out[0];
    err_fd_ = err[0];
}

void Process::send(const std::string& data)
{
    // Each ASSERT returns from this function only; the test itself goes on.
    ASSERT_GE(in_fd_, 0) << "standard input is closed";
    ASSERT_EQ(::write(in_fd_, data.data(), data.size()), static_cast<ssize_t>(data.size()));
}

Process::~Process()
{
    // A process still running when the object goes is ended with SIGTERM to its group.
    if (pid_ > 0)
        finish();
}

// Moves whatever the program has written into the result.
void Process::pump(int timeout_ms)
{
    pollfd fds[2] = {{out_fd_, POLLIN, 0}, {err_fd_, POLLIN, 0}};
    // Nothing ready within the timeout, or a poll error, moves nothing.
    if (poll(fds, 2, timeout_ms) <= 0)
        return;
    char buf[65536];
    for (int i = 0; i < 2; ++i) {
        // A closed stream (-1) is skipped; POLLHUP is read too, so a hangup is seen as a zero
        // read.
        if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP)))
            continue;
        ssize_t n = read(fds[i].fd, buf, sizeof buf);
        std::string& sink = i == 0 ? result_.out : result_.err;
        if (n > 0) {
            sink.append(buf, static_cast<std::size_t>(n));
        } else {
            close(fds[i].fd);
            (i == 0 ? out_fd_ : err_fd_) = -1;
        }
    }
}

bool Process::read_until(const std::function<bool(const std::string&)>& done,
                         std::chrono::milliseconds deadline)
{
    return read_until(done, result_.out, deadline);
}

bool Process::read_err_until(const std::function<bool(const std::string&)>& done,
                             std::chrono::milliseconds deadline)
{
    return read_until(done, result_.err, deadline);
}

bool Process::read_until(const std::function<bool(const std::string&)>& done,
                         const std::string& stream, std::chrono::milliseconds deadline)
{
    auto end = std::chrono::steady_clock::now() + deadline;
    // `done` is checked before each poll, so a condition already met returns at once; each poll
    // waits up to 50 ms, so the deadline can be passed by that much.
    while (!done(stream)) {
        if ((out_fd_ < 0 && err_fd_ < 0) || std::chrono::steady_clock::now() > end)
            return false;
        pump(50);
    }
    return true;
}

long long Process::bytes_read() const
{
    if (pid_ <= 0)
        return -1;
    // Linux only: rchar, the file's first line, counts bytes the child has read; -1 when the
    // process or the file is gone.
    std::FILE* io = std::fopen(("/proc/" + std::to_string(pid_) + "/io").c_str(), "r");
    if (io == nullptr)
        return -1;
    long long rchar = -1;
    if (std::fscanf(io, "rchar: %lld", &rchar) != 1)
        rchar = -1;
    std::fclose(io);
    return rchar;
}

Result Process::finish()
{
    // Signals the whole group, so processes it started end too.
    if (pid_ > 0 && pgid_ > 0)
        kill(-pgid_, SIGTERM);
    return wait();
}

Result Process::wait()
{
    // Closing standard input first lets a program that reads to its end finish.
    if (in_fd_ >= 0) {
        close(in_fd_);
        in_fd_ = -1;
    }
    // Draining goes on for at most 60 seconds.
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while ((out_fd_ >= 0 || err_fd_ >= 0) && std::chrono::steady_clock::now() < end)
        pump(50);
    if (out_fd_ >= 0 || err_fd_ >= 0) {
        ADD_FAILURE() << "ferrik did not end";
        // A program still holding its output open is killed with its group, so the blocking
        // waitpid below returns.
        if (pgid_ > 0)
            kill(-pgid_, SIGKILL);
    }
    for (int* fd : {&out_fd_, &err_fd_}) {
        if (*fd >= 0)
            close(*fd);
        *fd = -1;
    }
    if (pid_ > 0) {
        int status = 0;
        waitpid(pid_, &status, 0);
        collect(status);
    }
    return result_;
}

bool Process::end_unread(std::chrono::milliseconds deadline)
{
    auto end = std::chrono::steady_clock::now() + deadline;
    while (pid_ > 0 && std::chrono::steady_clock::now() < end) {
        int status = 0;
        // Output is not drained here, so a program that fills its pipe stays blocked in its write.
        if (waitpid(pid_, &status, WNOHANG) == pid_)
            collect(status);
        else
            usleep(10000);
    }
    // True once collect() has reaped the child.
    return pid_ < 0;
}

void Process::collect(int status)
{
    // pid_ -1 keeps finish() and the destructor from signalling or waiting again.
    pid_ = -1;
    if (WIFEXITED(status))
        result_.exit_code = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        result_.signal = WTERMSIG(status);
}

Result run(const std::vector<std::string>& args, const Input& input)
{
    Process p(args, input);
    return p.wait();
}

TempDir::TempDir()
{
    // mkdtemp replaces the six X in place with a unique suffix.
    char tmpl[] = "/tmp/ferrik-test-XXXXXX";
    if (mkdtemp(tmpl) == nullptr) {
        // Every file of the test would land somewhere else: stop here.
        std::perror("ferrik tests: mkdtemp");
        std::abort();
    }
    dir_ = tmpl;
}

TempDir::~TempDir()
{
    // Single quotes keep spaces in the path from splitting the command.
    std::string command = "rm -rf '" + dir_ + "'";
    if (std::system(command.c_str()) != 0) {
        // A directory left in /tmp is harmless.
    }
}

std::string TempDir::write(const std::string& name, const std::string& content) const
{
    std::string p = path(name);
    // Binary mode writes the bytes unchanged, replacing any earlier file.
    std::ofstream(p, std::ios::binary).write(content.data(),
                                             static_cast<std::streamsize>(content.size()));
    return p;
}

Result run_into_file(const char* script, const std::string& out,
                     const std::vector<std::string>& args, std::string* written)
{
    // bash -c takes `out` as $0 and the ferrik command and args as $1 onward, so the script can
    // redirect to "$0".
    std::vector<std::string> command{"bash", "-c", script, out};
    for (const std::string& word : ferrik_command())
        command.push_back(word);
    command.insert(command.end(), args.begin(), args.end());
    Process p(Helper{command});
    Result r = p.wait();
    // The file is read after the process has ended, so it holds everything written.
    std::ifstream in(out, std::ios::binary);
    written->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return r;
}

void append(const std::string& path, const std::string& data)
{
    // No O_CREAT: the file must already exist.
    int fd = open(path.c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(::write(fd, data.data(), data.size()), static_cast<ssize_t>(data.size()));
    close(fd);
}

void truncate_to(const std::string& path, long size)
{
    // truncate shrinks the file or, with a larger size, extends it with zero bytes.
    ASSERT_EQ(::truncate(path.c_str(), size), 0) << path;
}

// Only the pointer `name` is kept, so its string must outlive the setting.
EnvSetting::EnvSetting(const char* name, const char* value) : name_(name)
{
    if (const char* old = std::getenv(name)) {
        had_ = true;
        old_ = old;
    }
    // A null value unsets the variable for the setting's lifetime.
    if (value)
        setenv(name, value, 1);
    else
        unsetenv(name);
}

EnvSetting::~EnvSetting()
{
    // Puts back the earlier value, or removes a variable that did not exist before.
    if (had_)
        setenv(name_, old_.c_str(), 1);
    else
        unsetenv(name_);
}

}  // namespace e2e
