// Runs the built program as a user would: real files, a real pipe on its
// standard output, and real standard input.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace e2e {

// The command that runs ferrik: the binary under test, preceded by the
// runner named in FERRIK_RUNNER (such as an emulator) when that is set.
std::vector<std::string> ferrik_command();

// The program's own text as the build under test ends its lines: each "\n"
// becomes "\r\n" when FERRIK_LINE_END is "crlf".
std::string text(const std::string& s);

// True when the program under test is the Windows build, run by the Wine
// loader named in FERRIK_RUNNER.
bool under_wine();

// The longest file name, in bytes, that the build under test takes: 4095 in
// both builds (bytes of UTF-8 in the Windows build).
std::size_t longest_name();

// What standard input is: a string through a pipe, or closed at once.
// With `kept_open`, the pipe stays open after the string, for
// Process::send(), until the program is waited for.
struct Input {
    bool given = false;
    std::string data;
    bool kept_open = false;
};

struct Result {
    std::string out;
    std::string err;
    int exit_code = -1;   // -1 when ended by a signal
    int signal = 0;
};

// Another program that a test drives (a writer, say): the whole command,
// run as it is, with its standard input left open for Process::send().
struct Helper {
    std::vector<std::string> command;
};

class Process {
public:
    // Starts ferrik with `args`.  With `stdout_path`, standard output goes to
    // that file instead of a pipe.  With `close_stdout` it is closed.
    Process(const std::vector<std::string>& args, const Input& input = {},
            const char* stdout_path = nullptr, bool close_stdout = false);
    explicit Process(const Helper& helper);
    ~Process();

    // Writes to the standard input of a helper, or of a program started
    // with Input::kept_open.
    void send(const std::string& data);

    // Reads standard output until `done` holds for what has arrived, the
    // program ends, or `deadline` passes.  Returns whether `done` held.
    bool read_until(const std::function<bool(const std::string&)>& done,
                    std::chrono::milliseconds deadline = std::chrono::seconds(30));

    // The same, for standard error.
    bool read_err_until(const std::function<bool(const std::string&)>& done,
                        std::chrono::milliseconds deadline = std::chrono::seconds(30));

    // Ends the program (SIGTERM), and every process it started that is
    // still in its process group, if it still runs, and collects the rest.
    // The destructor does the same, so that a test that fails half-way
    // leaves nothing running.
    Result finish();

    // Waits for the program to end on its own (with a deadline that fails
    // the test), and collects everything.
    Result wait();

    // Waits, with a deadline, for the program to end without reading what
    // it wrote; wait() then collects the output.  Returns whether it ended.
    bool end_unread(std::chrono::milliseconds deadline = std::chrono::seconds(30));

    const std::string& out() const { return result_.out; }

    // How many bytes the running program has read so far, by any read on
    // any descriptor (rchar of /proc/PID/io); -1 when that cannot be read.
    // The process is the runner's when FERRIK_RUNNER is set: valgrind and
    // Wine run the program in the process they were started as.
    long long bytes_read() const;

    const std::string& err() const { return result_.err; }

    // Our end of the pipe on the program's standard output (-1 once closed).
    int stdout_pipe() const { return out_fd_; }

private:
    void start(const std::vector<std::string>& command, const Input& input,
               const char* stdout_path, bool close_stdout, bool keep_input);
    bool read_until(const std::function<bool(const std::string&)>& done,
                    const std::string& stream, std::chrono::milliseconds deadline);
    void pump(int timeout_ms);
    void collect(int status);
    int pid_ = -1;
    int pgid_ = -1;   // its process group, kept once the leader is reaped
    int in_fd_ = -1;
    int out_fd_ = -1;
    int err_fd_ = -1;
    Result result_;
};

// Runs ferrik to its end.
Result run(const std::vector<std::string>& args, const Input& input = {});

// A bash script for run_into_file(): ferrik's standard output appended to
// the file, or written to it under a file-size limit of 4 KiB (SIGXFSZ
// ignored, so that the write that reaches the limit fails instead of
// killing the program).
inline constexpr char append_to_file[] = "exec \"$@\" >> \"$0\"";
inline constexpr char limited_to_4_kib[] = "trap '' XFSZ; ulimit -f 4 && exec \"$@\" > \"$0\"";

// Runs ferrik with `args` to its end through `script` (in which "$0" is
// the file `out` and "$@" the command), and stores in *written what `out`
// holds afterwards.
Result run_into_file(const char* script, const std::string& out,
                     const std::vector<std::string>& args, std::string* written);

// Longer than ferrik's poll interval of one second: a file left alone this
// long has been seen by at least one poll.
inline constexpr unsigned longer_than_a_poll_us = 2500000;

// A fresh directory for one test's files, removed with its content after.
class TempDir {
public:
    TempDir();
    ~TempDir();
    std::string path(const std::string& name) const { return dir_ + "/" + name; }
    std::string write(const std::string& name, const std::string& content) const;
private:
    std::string dir_;
};

void append(const std::string& path, const std::string& data);
void truncate_to(const std::string& path, long size);

// Sets (or, with nullptr, removes) an environment variable for one scope:
// every ferrik started meanwhile inherits it.
class EnvSetting {
public:
    EnvSetting(const char* name, const char* value);
    ~EnvSetting();
    EnvSetting(const EnvSetting&) = delete;
    EnvSetting& operator=(const EnvSetting&) = delete;
private:
    const char* name_;
    bool had_ = false;
    std::string old_;
};

}  // namespace e2e
