// The follower against the fake platform: lengths that are not exact, reads
// refused for a while, identities handed out again, files that come back
// under the name, and output that is the shown file.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "display/display.h"
#include "tests/support/expected.h"
#include "tests/support/fake_platform.h"
#include "tests/support/support.h"
#include "text/texts.h"

using namespace ferrik;
using support::message;

namespace {

using support::PrintTo;

// The bound of a read-through, as the manual page states it.
constexpr std::uint64_t sixty_four_mib = 64 * 1024 * 1024;

const std::string new_file = message(text::new_file_notice, {"f"});
const std::string returned = message(text::returned_notice, {"f"});
const std::string output_gone = message(text::output_failure, {"error"});

void rename_to_new(fake::Platform& p, const std::string& content)
{
    p.others.push_back(content);
    p.name_holds = static_cast<int>(p.others.size());
}

// Runs `ferrik ARGS f` until standard output loses its reader at `end_ms`,
// with `step` called at every pause with the clock.
int follow_until(fake::Platform& p, std::vector<std::string> args, std::uint64_t end_ms,
                 std::function<void(std::uint64_t)> step)
{
    p.on_pause = [&p, end_ms, step](int) {
        step(p.waited_ms);
        p.reader_gone = p.waited_ms >= end_ms;
    };
    args.push_back("f");
    return fake::run(args);
}

// A file that reports a size of 0 and is longer than the read-through's
// bound, followed: its length is only "at least 64 MiB", which is never
// taken for a truncation; the tail is shown once, and bytes appended later
// follow it.
TEST(Follower, ALengthThatIsNotExactIsNeverATruncation)
{
    std::string content = support::pattern(sixty_four_mib + 1000);
    fake::Platform& p = fake::reset_file(content);
    p.size_override = 0;
    bool appended = false;
    EXPECT_EQ(follow_until(p, {"-f", "-30"}, 6000, [&](std::uint64_t now) {
                  if (now >= 2000 && !appended) {
                      p.content += "new\n";
                      appended = true;
                  }
              }),
              -1);
    EXPECT_TRUE(support::same_bytes(expected::banner + content.substr(sixty_four_mib - 30) + "new\n",
                                    p.output));
    EXPECT_EQ(p.errors, output_gone) << "no truncation notice";
}

// The shown file has bytes that another process keeps locked for many
// polls.  The wait does not end, nor the bell sound, until they can be
// read; the pace is fast only within a second of a change (the file grown,
// a file found under the name, bytes shown); a file queued behind it is
// measured meanwhile and shown after it; everything is shown once.
TEST(Follower, AReadRefusedForManyPollsIsRetriedAtTheQuietPace)
{
    fake::Platform& p = fake::reset_file("x");
    p.found_again = true;
    std::vector<std::uint64_t> changes;   // when a file changed, or output grew
    std::size_t shown = 0;
    int step = 0;
    EXPECT_EQ(follow_until(p, {"-f", "-b"}, 30000, [&](std::uint64_t now) {
                  if (p.output.size() != shown) {
                      shown = p.output.size();
                      changes.push_back(now);
                  }
                  if (step == 0 && now >= 2000) {
                      p.content += "abc";
                      p.refuse_reads = 60;   // more than a second of fast polls
                      changes.push_back(now);
                      ++step;
                  } else if (step == 1 && now >= 5000) {
                      rename_to_new(p, "n");
                      changes.push_back(now);
                      ++step;
                  } else if (step == 2 && now >= 8000) {
                      p.others[0] += "N";
                      changes.push_back(now);
                      ++step;
                  }
              }),
              -1);
    EXPECT_TRUE(support::same_bytes(expected::banner + "xabcnN", p.output));
    EXPECT_EQ(p.errors, new_file + output_gone);
    EXPECT_EQ(p.refusals, 60);
    EXPECT_EQ(p.beeps, 2) << "when the locked bytes were shown, and the queued file";
    std::uint64_t clock = 0;
    for (unsigned pause : p.pause_lengths) {
        clock += pause;
        if (pause != fast_poll_ms)
            continue;
        bool near_a_change = false;
        for (std::uint64_t c : changes)
            near_a_change = near_a_change || (c <= clock && clock <= c + 1000 + fast_poll_ms);
        ASSERT_TRUE(near_a_change) << "a fast poll at " << clock << " ms, a second after any change";
    }
}

// A file that is finished and comes back under the name (a rotation
// undone, a link pointed back) resumes where it was left, when its
// identity has a birth time; without one it cannot be told from a new file
// that took its identity, and is shown from its start.
struct ComingBack {
    const char* name;
    bool found_again;
    bool birth_times;
    std::string shown;
    std::string notices;
};

const ComingBack coming_back[] = {
    {"resumes where it was left", false, true, "a\nb\nc\n", new_file + returned},
    {"resumes where it was left, found again by identity", true, true, "a\nb\nc\n",
     new_file + returned},
    {"without birth times: shown from its start", false, false, "a\nb\na\nc\n",
     new_file + new_file},
};

class FileThatComesBack : public testing::TestWithParam<ComingBack> {};

TEST_P(FileThatComesBack, UnderTheName)
{
    const ComingBack& c = GetParam();
    fake::Platform& p = fake::reset_file("a\n");
    p.found_again = c.found_again;
    p.no_birth_times = !c.birth_times;
    int step = 0;
    EXPECT_EQ(follow_until(p, {"-f", "+0"}, 9000, [&](std::uint64_t now) {
                  if (step == 0 && now >= 1000) {
                      rename_to_new(p, "b\n");   // the first file finished at 2 s
                      ++step;
                  } else if (step == 1 && now >= 4000) {
                      p.content += "c\n";        // written while it was away
                      p.name_holds = 0;          // and back
                      ++step;
                  }
              }),
              -1);
    EXPECT_TRUE(support::same_bytes(expected::banner + c.shown, p.output));
    EXPECT_EQ(p.errors, c.notices + output_gone);
}

INSTANTIATE_TEST_SUITE_P(Follower, FileThatComesBack, testing::ValuesIn(coming_back),
                         support::CaseName());

// The shown file is deleted and a new file made under its name gets the
// same file ID (as FAT, exFAT, shares served from Linux and ReFS hand
// them out again), with another creation time: it is a new file, shown
// from its start, and the deleted one is finished.
TEST(Follower, ANewFileWithAReusedIdIsANewFile)
{
    fake::Platform& p = fake::reset_file("old\n");
    p.found_again = true;
    p.reused_index = {{4, 3}};   // the new file gets the old one's ID
    bool replaced = false;
    EXPECT_EQ(follow_until(p, {"-f", "+0"}, 5000, [&](std::uint64_t now) {
                  if (now >= 1000 && !replaced) {
                      p.gone = {3};
                      rename_to_new(p, "new\n");
                      replaced = true;
                  }
              }),
              -1);
    EXPECT_TRUE(support::same_bytes(expected::banner + "old\nnew\n", p.output));
    EXPECT_EQ(p.errors, new_file + output_gone);
}

// A queued file written again after a later file was found gets a new
// quiet second from that write: it is shown, and then not finished before
// the second has passed, so that what its writer adds a moment later is
// shown too.
TEST(Follower, AQueuedFileWrittenAgainGetsANewQuietSecond)
{
    fake::Platform& p = fake::reset_file("x");
    int step = 0;
    EXPECT_EQ(follow_until(p, {"-f"}, 8000, [&](std::uint64_t now) {
                  if (step == 0 && now >= 1000) {
                      rename_to_new(p, "1");       // finished from 2.1 s on, for now
                      ++step;
                  } else if (step == 1 && now >= 1100) {
                      rename_to_new(p, "2");
                      ++step;
                  } else if (step == 2 && now >= 1900) {
                      p.others[0] += "a";          // from 2.9 s on, then
                      ++step;
                  } else if (step == 3 && now >= 2500) {
                      p.others[0] += "L";          // late, shown at once
                      ++step;
                  }
              }),
              -1);
    EXPECT_TRUE(support::same_bytes(expected::banner + "x1aL2", p.output));
    EXPECT_EQ(p.errors, new_file + new_file + output_gone);
}

// A queued file whose size cannot be had at one poll (a refused open on
// Windows) stays queued, and is shown in its turn.
TEST(Follower, AQueuedFileRefusedForAPollIsKept)
{
    fake::Platform& p = fake::reset_file("x");
    p.found_again = true;
    int step = 0;
    EXPECT_EQ(follow_until(p, {"-f"}, 6000, [&](std::uint64_t now) {
                  if (step == 0 && now >= 1000) {
                      rename_to_new(p, "1");
                      ++step;
                  } else if (step == 1 && now >= 1500) {
                      p.refused_access = Access::size;
                      p.refused_file = 4;
                      p.refuse_finds = 1;
                      ++step;
                  }
              }),
              -1);
    EXPECT_TRUE(support::same_bytes(expected::banner + "x1", p.output));
    EXPECT_EQ(p.errors, new_file + output_gone);
    EXPECT_EQ(p.refusals, 1);
}

// A first read refused for now (another process's lock over the start of
// the file) is treated as in the read loop, whatever the display: with -f
// it is tried again once a second, without -f it is a read error.
struct FirstRead {
    const char* name;
    std::vector<std::string> args;
    int refused_reads;
    int refused_opens;   // opens for reading refused from the first pause on
    int result;
    std::string shown;   // after the banner
    int pauses;          // before the run ends (with -f: the reader gone at 5 s)
};

const FirstRead first_reads[] = {
    {"bytes, followed: tried again", {"-f", "+0"}, 3, 0, -1, "abc", 5},
    {"bytes, followed: the file's open refused too", {"-f", "+0"}, 1, 2, -1, "abc", 5},
    {"UTF-16, followed: tried again", {"-u", "-f", "+0"}, 3, 0, -1, "ab", 5},
    {"bytes: a read error", {"+0"}, 3, 0, -1, message(text::read_error, {"f"}), 0},
    {"UTF-16: a read error", {"-u", "+0"}, 3, 0, -1, message(text::read_error, {"f"}), 0},
};

class FirstReadRefused : public testing::TestWithParam<FirstRead> {};

TEST_P(FirstReadRefused, IsLikeAnyRefusedRead)
{
    const FirstRead& c = GetParam();
    fake::Platform& p = fake::reset_file(c.args[0] == "-u" ? std::string("a\0b\0", 4) : "abc");
    p.found_again = true;
    p.refuse_reads = c.refused_reads;
    EXPECT_EQ(follow_until(p, c.args, 5000, [&](std::uint64_t now) {
                  if (now == 1000)
                      p.refuse_finds = c.refused_opens;
              }),
              c.result);
    EXPECT_TRUE(support::same_bytes(expected::banner + c.shown, p.output));
    EXPECT_EQ(p.pauses, c.pauses);
    EXPECT_EQ(p.refusals, c.pauses == 0 ? 1 : c.refused_reads + c.refused_opens)
        << "without -f the first refusal ends the run";
    for (unsigned pause : p.pause_lengths)
        EXPECT_EQ(pause, poll_interval_ms);
}

INSTANTIATE_TEST_SUITE_P(Follower, FirstReadRefused, testing::ValuesIn(first_reads),
                         support::CaseName());

// Refused for longer than five seconds, the first read names the file in
// one notice, as a refused shown file does.
TEST(Follower, AFirstReadRefusedForLongIsNamedOnce)
{
    fake::Platform& p = fake::reset_file("abc");
    p.found_again = true;
    p.refuse_reads = 12;
    EXPECT_EQ(follow_until(p, {"-f", "+0"}, 15000, [](std::uint64_t) {}), -1);
    EXPECT_TRUE(support::same_bytes(expected::banner + "abc", p.output));
    EXPECT_EQ(p.errors, message(text::in_use_notice, {"f"}) +
                            message(text::output_failure, {"error"}));
}

// Named at the first read, the file is named again when, read since, it
// is refused for long once more: the first read's refusals are not
// counted against it.
TEST(Follower, ARefusalAfterTheFirstReadIsCountedAfresh)
{
    fake::Platform& p = fake::reset_file("abc");
    p.found_again = true;
    p.refuse_reads = 1000;
    std::uint64_t refused_until = 6000;
    bool appended = false;
    EXPECT_EQ(follow_until(p, {"-f", "+0"}, 30000, [&](std::uint64_t now) {
                  if (!appended && p.output.ends_with("abc")) {
                      p.content += "d";
                      refused_until = now + 6000;
                      appended = true;
                  }
                  p.refuse_reads = now < refused_until ? 1000 : 0;
              }),
              -1);
    EXPECT_TRUE(support::same_bytes(expected::banner + "abcd", p.output));
    const std::string in_use = message(text::in_use_notice, {"f"});
    EXPECT_EQ(p.errors, in_use + in_use + message(text::output_failure, {"error"}));
}

// Standard output that is the named file itself is refused before
// anything is written into it; another file is written as usual.
struct OutputFile {
    const char* name;
    FileHandle stdout_file;
    std::vector<std::string> args;
    int result;
    std::string shown;
    std::string errors;
};

const OutputFile output_files[] = {
    {"the shown file", 3, {"+0", "f"}, -1, "", message(text::is_standard_output, {"f"})},
    {"the shown file, followed", 3, {"-f", "f"}, -1, "", message(text::is_standard_output, {"f"})},
    {"another file", 4, {"+0", "f"}, 0, expected::banner + "abc", ""},
};

class OutputIntoAFile : public testing::TestWithParam<OutputFile> {};

TEST_P(OutputIntoAFile, IsRefusedOnlyWhenItIsTheShownFile)
{
    const OutputFile& c = GetParam();
    fake::Platform& p = fake::reset_file("abc");
    p.transfer = true;   // standard output is a file
    p.stdout_file = c.stdout_file;
    EXPECT_EQ(fake::run(c.args), c.result);
    EXPECT_TRUE(support::same_bytes(c.shown, p.output));
    EXPECT_EQ(p.errors, c.errors);
    EXPECT_EQ(p.pauses, 0);
}

INSTANTIATE_TEST_SUITE_P(Follower, OutputIntoAFile, testing::ValuesIn(output_files),
                         support::CaseName());

// A name that comes to hold standard output itself (a link pointed at the
// file ferrik writes into) would feed ferrik its own output: the run ends
// there, with the same message as at the start.
TEST(FollowerOutput, ANewFileThatIsStandardOutputEndsTheRun)
{
    fake::Platform& p = fake::reset_file("abc");
    p.transfer = true;
    p.stdout_file = 4;   // the first of the others
    p.on_pause = [&](int n) {
        if (n == 2) {
            p.others.push_back("written by ferrik");
            p.name_holds = 1;
        }
    };
    EXPECT_EQ(fake::run({"-f", "+0", "f"}), -1);
    EXPECT_TRUE(support::same_bytes(expected::banner + "abc", p.output));
    EXPECT_EQ(p.errors, message(text::is_standard_output, {"f"}));
}

}  // namespace
