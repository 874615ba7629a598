// Files that come back under the followed name, output into the shown
// file, and the end of everything a test started, end to end.
#include <chrono>
#include <csignal>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/support/expected.h"
#include "tests/support/process.h"
#include "tests/support/support.h"

using namespace e2e;
using support::expect_shown;
using support::message;

namespace {

const std::string banner = text(expected::banner);

// True when the build under test tells a file that comes back from a new
// one: the file system gives birth times (statx), and the build takes
// them (the Windows build under Wine cannot: Wine's creation time follows
// every write).
bool tells_files_apart(const std::string& path)
{
    struct statx sx;
    return !under_wine() && statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME, &sx) == 0 &&
           (sx.stx_mask & STATX_BTIME) != 0;
}

bool has(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// Waits for the notice `notice` to be on standard error `count` times.
void expect_notices(Process& p, const std::string& notice, int count, const std::string& step)
{
    bool seen = p.read_err_until([&](const std::string& err) {
        int n = 0;
        for (std::size_t at = err.find(notice); at != std::string::npos;
             at = err.find(notice, at + 1))
            ++n;
        return n >= count;
    });
    EXPECT_TRUE(seen) << step << ": standard error holds\n" << p.err();
}

// `mv log log.1; : > log; ...; mv log.1 log`: the first file is finished
// while the new one stands under the name, and comes back.  What it got
// while away, and after, is shown once, after the notice that it is back;
// where a file that comes back cannot be told from a new one, it is shown
// again from its start.
TEST(FollowBack, ARotationUndone)
{
    TempDir dir;
    const std::string log = dir.write("app.log", "old 1\n");
    const std::string away = dir.path("app.log.1");
    const bool told = tells_files_apart(log);
    Process p({"-f", "+0", log});
    expect_shown(p, banner + "old 1\n", "initial display");
    ASSERT_EQ(rename(log.c_str(), away.c_str()), 0);
    dir.write("app.log", "");
    const std::string new_file = text(message(ferrik::text::new_file_notice, {log}));
    expect_notices(p, new_file, 1, "the new file shown");
    append(away, "old 2\n");
    ASSERT_EQ(rename(away.c_str(), log.c_str()), 0);
    const std::string back = text(message(ferrik::text::returned_notice, {log}));
    expect_notices(p, told ? back : new_file, told ? 1 : 2, "the old file back");
    append(log, "old 3\n");
    const std::string again = told ? "" : "old 1\n";
    expect_shown(p, banner + "old 1\n" + again + "old 2\nold 3\n", "after the old file came back");
    Result r = p.finish();
    EXPECT_EQ(r.err, new_file + (told ? back : new_file));
}

// A link pointed at blue, then green, then blue again (a blue/green
// deployment): blue resumes where it was left.
TEST(FollowBack, ALinkPointedBack)
{
    if (under_wine())
        GTEST_SKIP() << "POSIX links";
    TempDir dir;
    const std::string blue = dir.write("blue.log", "blue 1\n");
    dir.write("green.log", "green 1\n");
    const std::string link = dir.path("current");
    const std::string fresh = dir.path("fresh");
    ASSERT_EQ(symlink("blue.log", link.c_str()), 0);
    const bool told = tells_files_apart(blue);
    Process p({"-f", "+0", link});
    expect_shown(p, banner + "blue 1\n", "initial display");
    ASSERT_EQ(symlink("green.log", fresh.c_str()), 0);
    ASSERT_EQ(rename(fresh.c_str(), link.c_str()), 0);
    expect_shown(p, banner + "blue 1\ngreen 1\n", "green shown");
    const std::string new_file = text(message(ferrik::text::new_file_notice, {link}));
    expect_notices(p, new_file, 1, "green shown");
    append(blue, "blue 2\n");
    ASSERT_EQ(symlink("blue.log", fresh.c_str()), 0);
    ASSERT_EQ(rename(fresh.c_str(), link.c_str()), 0);
    const std::string again = told ? "" : "blue 1\n";
    expect_shown(p, banner + "blue 1\ngreen 1\n" + again + "blue 2\n", "blue back");
    Result r = p.finish();
    const std::string back = text(message(ferrik::text::returned_notice, {link}));
    EXPECT_EQ(r.err, new_file + (told ? back : new_file));
}

// `ferrik f >> f` would show its own output again and again: standard
// output that is the named file is refused before anything is written into
// it, shown or followed.
struct IntoItself {
    const char* name;
    std::vector<std::string> flags;
};

const IntoItself into_itself[] = {
    {"shown", {"+0"}},
    {"followed", {"-f"}},
};

using support::PrintTo;

class OutputIntoTheShownFile : public testing::TestWithParam<IntoItself> {};

TEST_P(OutputIntoTheShownFile, IsRefused)
{
    const IntoItself& c = GetParam();
    if (under_wine())
        GTEST_SKIP() << "Wine cannot identify a file handed over by a POSIX shell as standard "
                        "output (WindowsWriter.OutputIntoTheShownFileIsRefused shows the build's "
                        "refusal)";
    TempDir dir;
    const std::string f = dir.write("app.log", "line one\nline two\n");
    std::vector<std::string> args = c.flags;
    args.push_back(f);
    std::string after;
    Result r = run_into_file(append_to_file, f, args, &after);
    EXPECT_EQ(r.exit_code, 255);
    EXPECT_TRUE(support::same_bytes("line one\nline two\n", after));
    EXPECT_EQ(r.err, text(message(ferrik::text::is_standard_output, {f})));
}

INSTANTIATE_TEST_SUITE_P(FollowBack, OutputIntoTheShownFile, testing::ValuesIn(into_itself),
                         support::CaseName());

// A test that fails half-way ends every ferrik it started, also one that
// a shell started with its output into another process: the test's
// process and all it started are ended together.
TEST(FollowBack, EndingATestEndsEveryFerrikItStarted)
{
    TempDir dir;
    const std::string f = dir.write("app.log", "quiet\n");
    const std::string pid_file = dir.path("pid");
    std::string command;
    for (const std::string& part : ferrik_command())
        command += "'" + part + "' ";
    command += "-f '" + f + "' > >(cat) & echo $! > '" + pid_file + "'; wait";
    pid_t ferrik_pid = 0;
    {
        Process p(Helper{{"bash", "-c", command}});
        p.read_until([&](const std::string& out) { return has(out, "quiet\n"); });
        // The shell may write the number after ferrik has shown the file.
        auto given_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (ferrik_pid <= 0 && std::chrono::steady_clock::now() < given_up) {
            std::ifstream in(pid_file);
            if (!(in >> ferrik_pid))
                usleep(10000);
        }
        ASSERT_GT(ferrik_pid, 0) << "the shell never wrote ferrik's process number";
        EXPECT_EQ(kill(ferrik_pid, 0), 0) << "ferrik runs while the test does";
    }   // the test ends here, as a failing assertion would end it
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    bool ended = false;
    while (!ended && std::chrono::steady_clock::now() < end) {
        // Ended, or a zombie that nobody has collected yet.
        std::ifstream stat("/proc/" + std::to_string(ferrik_pid) + "/stat");
        std::string fields((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        ended = fields.empty() || has(fields, ") Z");
        if (!ended)
            usleep(50000);
    }
    EXPECT_TRUE(ended) << "ferrik " << ferrik_pid << " still runs";
}

}  // namespace
