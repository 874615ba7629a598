// A real terminal for the end-to-end tests of what a person sees: a tmux
// pane running a shell, keys typed with send-keys, the screen read with
// capture-pane.
#pragma once

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/process.h"

namespace e2e {

// Single-quoted for the shell.
inline std::string quoted(const std::string& s)
{
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// A tmux server of its own, with one pane running sh in a UTF-8 locale.
class Tmux {
public:
    Tmux()
    {
        static std::atomic<int> count{0};
        socket_ = "ferrik-test-" + std::to_string(getpid()) + "-" + std::to_string(++count);
        // LC_ALL is kept as the Wine leg sets it; natively it is C.UTF-8.
        const char* lc_all = std::getenv("LC_ALL");
        std::string locale = under_wine() && lc_all ? lc_all : "C.UTF-8";
        ok_ = tmux({"new-session", "-d", "-x", "150", "-y", "40", "-e", "LC_ALL=" + locale,
                    "-e", "LANG=" + locale, "sh"})
                  .exit_code == 0;
        ok_ = ok_ && wait_for([](const std::string& s) { return s.find_first_not_of(" \n") != std::string::npos; });
    }

    ~Tmux() { tmux({"kill-server"}); }

    bool ok() const { return ok_; }

    // Types `text` and, with `enter`, presses Enter.
    void type(const std::string& text, bool enter = true)
    {
        tmux({"send-keys", "-l", text});
        if (enter)
            tmux({"send-keys", "Enter"});
    }

    void key(const std::string& name) { tmux({"send-keys", name}); }

    // From now on, every byte the pane's programs write to the terminal is
    // appended to the file `path` as well (tmux pipe-pane), also what has
    // scrolled off the screen.
    bool copy_output_to(const std::string& path)
    {
        return tmux({"pipe-pane", "-o", "cat >> " + quoted(path)}).exit_code == 0;
    }

    // What the pane shows, each row without its trailing blanks.
    std::string screen() { return tmux({"capture-pane", "-p"}).out; }

    // Waits until `done` holds for the screen, with a generous deadline.
    template <typename Done>
    bool wait_for(Done done, std::chrono::seconds deadline = std::chrono::seconds(60))
    {
        auto end = std::chrono::steady_clock::now() + deadline;
        while (!done(screen())) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return true;
    }

    bool shows(const std::string& text)
    {
        return wait_for([&](const std::string& s) { return s.find(text) != std::string::npos; });
    }

    // Waits until the shell's prompt ("#" or "$", its blank trimmed) stands
    // alone on the last line that is not empty, after `after`: the program
    // has ended, and what is typed next goes to the shell.
    bool prompts_after(const std::string& after)
    {
        return wait_for([&](const std::string& s) {
            std::size_t at = s.rfind(after);
            if (at == std::string::npos)
                return false;
            std::string rest = s.substr(at + after.size());
            rest.erase(rest.find_last_not_of('\n') + 1);
            std::size_t line = rest.rfind('\n');
            std::string last = line == std::string::npos ? "" : rest.substr(line + 1);
            return last == "#" || last == "$";
        });
    }

private:
    Result tmux(const std::vector<std::string>& args)
    {
        std::vector<std::string> command = {"tmux", "-L", socket_, "-f", "/dev/null"};
        command.insert(command.end(), args.begin(), args.end());
        Process p(Helper{command});
        return p.wait();
    }

    std::string socket_;
    bool ok_ = false;
};

// The command line that runs ferrik with `args`, for the shell.
inline std::string ferrik_line(const std::vector<std::string>& args)
{
    std::string line;
    for (const std::string& part : ferrik_command())
        line += (line.empty() ? "" : " ") + quoted(part);
    for (const std::string& a : args)
        line += " " + quoted(a);
    return line;
}

}  // namespace e2e
