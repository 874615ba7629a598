// Follow mode, end to end: a real writer, and ferrik's output through a pipe.
#include <random>
#include <string>

#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/support/process.h"
#include "tests/support/expected.h"
#include "tests/support/support.h"
#include "text/texts.h"

using namespace e2e;
using namespace std::string_literals;

namespace {

const std::string banner = text(expected::banner);

using support::expect_shown;

TEST(Follow, AppendedBytesArrive)
{
    TempDir dir;
    std::string f = dir.write("app.log", "first\n");
    Process p({"-f", f});
    expect_shown(p, banner + "first\n", "initial display");
    append(f, "second\n");
    expect_shown(p, banner + "first\nsecond\n", "after one append");
    append(f, "third\n");
    expect_shown(p, banner + "first\nsecond\nthird\n", "after another");
}

TEST(Follow, ShrinkShowsTheFileAgainThenWhatIsAppended)
{
    TempDir dir;
    std::string old(900, 'o');
    std::string f = dir.write("app.log", old);
    Process p({"-f", "+0", f});
    expect_shown(p, banner + old, "initial display");
    truncate_to(f, 100);
    expect_shown(p, banner + old + old.substr(0, 100), "after the shrink");
    append(f, "appended\n");
    expect_shown(p, banner + old + old.substr(0, 100) + "appended\n", "after the append");
}

TEST(Follow, TruncateAndRefillLosesNoNewLine)
{
    TempDir dir;
    std::string f = dir.write("app.log", std::string(900, 'o') + "\n");
    Process p({"-f", "-0", f});
    expect_shown(p, banner, "initial display");
    truncate_to(f, 0);
    append(f, "rotated 1\nrotated 2\n");
    expect_shown(p, banner + "rotated 1\nrotated 2\n", "after the rotation");
}

// Truncated to 0 and left empty for a whole poll, then refilled past its
// old size at once: the new bytes are shown from the start, each once.
TEST(Follow, TruncatedEmptyForAPollThenRefilledPastItsOldSize)
{
    TempDir dir;
    const std::string old(900, 'o');
    const std::string f = dir.write("app.log", old);
    Process p({"-f", "+0", f});
    expect_shown(p, banner + old, "initial display");
    truncate_to(f, 0);
    usleep(longer_than_a_poll_us);
    const std::string refill(1500, 'n');
    append(f, refill);
    expect_shown(p, banner + old + refill, "after the refill");
}

// A followed name that is a symbolic link names the file the link leads
// to: repointed to a new file, the link gives that file, shown from its
// start with the notice.
TEST(Follow, SymbolicLinkRepointedToANewFile)
{
    if (under_wine())
        GTEST_SKIP() << "POSIX links";
    TempDir dir;
    dir.write("a.log", "first\n");
    const std::string link = dir.path("app.log");
    ASSERT_EQ(symlink("a.log", link.c_str()), 0);
    Process p({"-f", "+0", link});
    expect_shown(p, banner + "first\n", "initial display");
    dir.write("b.log", "second\n");
    const std::string fresh = dir.path("fresh");
    ASSERT_EQ(symlink("b.log", fresh.c_str()), 0);
    ASSERT_EQ(rename(fresh.c_str(), link.c_str()), 0);
    expect_shown(p, banner + "first\nsecond\n", "after the link was repointed");
    Result r = p.finish();
    EXPECT_EQ(r.err, text(support::message(ferrik::text::new_file_notice, {link})));
}

TEST(Follow, BeepNeverReachesStandardOutput)
{
    TempDir dir;
    std::string f = dir.write("app.log", "a\n");
    Process p({"-f", "-b", f});
    expect_shown(p, banner + "a\n", "initial display");
    append(f, "b\n");
    expect_shown(p, banner + "a\nb\n", "after the append");
    EXPECT_EQ(p.out().find('\a'), std::string::npos);
}

// A writer process appends pieces of random size and content, NULs and
// CR LF among them, at varying pace; every byte must arrive once, in order.
TEST(Follow, SteadyWriterArrivesExactlyOnceAndInOrder)
{
    TempDir dir;
    std::string f = dir.write("app.log", "");
    std::mt19937 random(12345);
    std::string written;
    std::vector<std::string> pieces;
    for (int i = 0; i < 300; ++i) {
        std::string piece(random() % 3000, '\0');
        for (char& c : piece)
            c = "ab\0\r\n\xff"[random() % 6];
        pieces.push_back(piece);
        written += piece;
    }
    Process p({"-f", f});
    expect_shown(p, banner, "initial display");
    pid_t writer = fork();
    if (writer == 0) {
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            append(f, pieces[i]);
            usleep(i % 50 == 0 ? 300000 : 2000);
        }
        _exit(0);
    }
    int status = 0;
    waitpid(writer, &status, 0);
    expect_shown(p, banner + written, "after the writer ended");
}

}  // namespace
