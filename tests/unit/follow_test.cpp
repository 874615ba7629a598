// Follow mode against the fake platform: the read loop and the wait
// between its runs, with the file changed from inside the fake's sleep.
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "display/display.h"
#include "tests/support/fake_platform.h"
#include "tests/support/expected.h"
#include "tests/support/support.h"
#include "text/texts.h"

using namespace ferrik;
using support::message;

namespace {

using support::PrintTo;

class Follow : public ::testing::Test {
protected:
    fake::Platform& p = fake::reset();

    void open(const std::string& content, bool beep = false)
    {
        p.file_name = "f";
        p.content = content;
        fake::settings = RunSettings{};
        fake::settings.file_name[0] = 'f';
        fake::settings.beep = beep;
        fake::open_file();
        fake::reader.position = 0;
    }

    // One read loop; returns what it showed.
    std::string show()
    {
        p.output.clear();
        EXPECT_EQ(read_loop(fake::settings, &fake::reader), 0);
        out_flush();
        return p.output;
    }

    // Runs `change` at poll number `at`.
    void at_poll(int at, std::function<void()> change)
    {
        auto earlier = p.on_pause;
        p.on_pause = [=](int n) {
            if (earlier)
                earlier(n);
            if (n == at)
                change();
        };
    }
};

TEST_F(Follow, AppendIsShownAfterTheNextPoll)
{
    open("start");
    EXPECT_TRUE(support::same_bytes("start", show()));
    at_poll(3, [&] { p.content += "0123456789"; });
    wait_for_change(fake::settings, &fake::share, &fake::reader);
    EXPECT_EQ(p.pauses, 3);
    EXPECT_TRUE(support::same_bytes("0123456789", show()));
}

TEST_F(Follow, AppendBeforeTheWaitBeginsIsNotLeftBehind)
{
    open("start");
    EXPECT_TRUE(support::same_bytes("start", show()));
    p.content += "last line\n";   // lands after the empty read, before the wait
    wait_for_change(fake::settings, &fake::share, &fake::reader);
    EXPECT_EQ(p.pauses, 1) << "the first comparison comes one poll after the call";
    EXPECT_TRUE(support::same_bytes("last line\n", show()));
}

TEST_F(Follow, ShrinkShowsTheFileAgainFromItsStart)
{
    open(std::string(900, 'o'));
    EXPECT_EQ(show().size(), 900u);
    at_poll(1, [&] { p.content = std::string(100, 'n'); });
    wait_for_change(fake::settings, &fake::share, &fake::reader);
    EXPECT_EQ(fake::reader.position, 0u);
    EXPECT_TRUE(support::same_bytes(std::string(100, 'n'), show()));
    at_poll(2, [&] { p.content += std::string(20, 'a'); });
    wait_for_change(fake::settings, &fake::share, &fake::reader);
    EXPECT_TRUE(support::same_bytes(std::string(20, 'a'), show()));
}

TEST_F(Follow, TruncateAndRefillWithinOnePollLosesNothingNew)
{
    open(std::string(900, 'o'));
    show();
    at_poll(1, [&] { p.content = "new first line\nnew second line\n"; });
    wait_for_change(fake::settings, &fake::share, &fake::reader);
    EXPECT_TRUE(support::same_bytes("new first line\nnew second line\n", show()));
}

TEST_F(Follow, SizeThatGoesUpAndBackBetweenPollsIsNotSeen)
{
    open("abc");
    show();
    at_poll(1, [&] { p.content = "abc"; });   // grown and shrunk again meanwhile
    at_poll(2, [&] { p.content += "z"; });
    wait_for_change(fake::settings, &fake::share, &fake::reader);
    EXPECT_EQ(p.pauses, 2);
    EXPECT_TRUE(support::same_bytes("z", show()));
}

TEST_F(Follow, BeepsOnEveryEndOfAWaitOnlyWithB)
{
    for (bool beep : {false, true}) {
        SCOPED_TRACE(beep ? "with -b" : "without -b");
        p = fake::reset();
        open("abc", beep);
        show();
        at_poll(1, [&] { p.content += "d"; });   // grows
        wait_for_change(fake::settings, &fake::share, &fake::reader);
        show();
        p.on_pause = [&](int) {
            if (p.waited_ms == 3000)
                p.content = "a";                   // shrinks, seconds later
        };
        wait_for_change(fake::settings, &fake::share, &fake::reader);
        EXPECT_EQ(p.beeps, beep ? 2 : 0);
    }
}

TEST_F(Follow, TruncationIsAnnounced)
{
    open(std::string(900, 'o'));
    show();
    at_poll(1, [&] { p.content = std::string(100, 'n'); });
    wait_for_change(fake::settings, &fake::share, &fake::reader);
    EXPECT_EQ(p.errors, support::message(text::truncated_notice, {"f"}));
    EXPECT_EQ(fake::reader.position, 0u);
    at_poll(2, [&] { p.content += "a"; });   // grows: no notice
    wait_for_change(fake::settings, &fake::share, &fake::reader);
    EXPECT_EQ(p.errors, support::message(text::truncated_notice, {"f"}));
}

// Runs the followed file through `grows` (called with the clock, at every
// pause, until it returns false), with the display following it, until
// standard output loses its reader at `end_ms`.
void follow_for(fake::Platform& p, std::vector<std::string> args,
                std::function<bool(std::uint64_t)> grows, std::uint64_t end_ms)
{
    p.on_pause = [&p, grows, end_ms](int) {
        grows(p.waited_ms);
        p.reader_gone = p.waited_ms >= end_ms;
    };
    args.push_back("f");
    EXPECT_EQ(fake::run(args), -1);
}

// While the file changes, polls come every fast_poll_ms; a whole second
// after the last change, once a second again.
TEST(FollowPace, FastWhileTheFileChangesThenOneASecond)
{
    fake::Platform& p = fake::reset_file("x");
    std::string shown = "x";
    follow_for(p, {"-f"}, [&](std::uint64_t now) {
        if (now < 1000 || now > 3000)
            return false;
        p.content += std::to_string(now) + "\n";
        shown += std::to_string(now) + "\n";
        return true;
    }, 8000);
    EXPECT_TRUE(support::same_bytes(expected::banner + shown, p.output));
    std::vector<unsigned> expected_pace{1000};                  // quiet at the start
    expected_pace.insert(expected_pace.end(), (4000 - 1000) / fast_poll_ms, fast_poll_ms);
    expected_pace.insert(expected_pace.end(), 4, 1000);          // quiet again
    EXPECT_EQ(p.pause_lengths, expected_pace);
}

// A busy writer makes the wait end at every fast poll; the bell sounds
// when a wait ends, but at most once a second.
TEST(FollowPace, BellAtMostOnceASecond)
{
    fake::Platform& p = fake::reset_file("x");
    follow_for(p, {"-f", "-b"}, [&](std::uint64_t now) {
        if (now < 1000 || now > 3000)
            return false;
        p.content += "a";
        return true;
    }, 6000);
    EXPECT_EQ(p.output, std::string(expected::banner) + "x" + std::string(2000 / fast_poll_ms + 1, 'a'));
    EXPECT_EQ(p.beeps, 3) << "at 1 s, 2 s and 3 s";
}

// A size that can no longer be queried ends the run as a failed read does,
// whether at the start or in a wait of -f, and never turns into polling
// without a word.
struct SizeFailure {
    const char* name;
    int fails_at;        // the poll from which size queries fail; 0: from the start
    std::string shown;   // after the banner
};

const SizeFailure size_failures[] = {
    {"at the start", 0, message(text::read_error, {"f"})},
    {"in the first wait", 1, "abc" + message(text::read_error, {"f"})},
    {"after a change was shown", 3, "abcd" + message(text::read_error, {"f"})},
};

class FailedSizeQuery : public testing::TestWithParam<SizeFailure> {};

TEST_P(FailedSizeQuery, IsAReadError)
{
    const SizeFailure& c = GetParam();
    fake::Platform& p = fake::reset_file("abc");
    p.fail_size = c.fails_at == 0;
    p.on_pause = [&](int n) {
        if (n == 2)
            p.content += "d";
        if (n == c.fails_at)
            p.fail_size = true;
    };
    EXPECT_EQ(fake::run({"-f", "+0", "f"}), -1);
    EXPECT_TRUE(support::same_bytes(expected::banner + c.shown, p.output));
    EXPECT_EQ(p.pauses, c.fails_at);
}

INSTANTIATE_TEST_SUITE_P(Follow, FailedSizeQuery, testing::ValuesIn(size_failures),
                         support::CaseName());

// ---- Following by name: what a wait decides, poll by poll ------------------

using Step = std::function<void(fake::Platform&)>;

struct NameCase {
    const char* name;
    std::vector<std::string> args;        // before the file name
    std::string content;                  // the first file
    std::vector<std::pair<int, Step>> at; // what happens at which second
    int end;                              // standard output loses its reader (second)
    std::string shown;                    // after the banner
    int notices;                          // "a new file has this name"
    std::vector<FileHandle> closed;
    int beeps;
};

void rename_to_new(fake::Platform& p, const std::string& content)
{
    p.others.push_back(content);
    p.name_holds = static_cast<int>(p.others.size());
}

const std::string notice = message(text::new_file_notice, {"f"});

std::string wide_text(const std::string& s, bool mark)
{
    return (mark ? "\xff\xfe" : "") + support::wide(s);
}

const NameCase name_cases[] = {
    {"the same file under the name", {}, "x",
     {{2, [](auto& p) { p.content += "a"; }}}, 5, "xa", 0, {}, 0},
    {"a new file while the old one still grows, then stops", {}, "old\n",
     {{1, [](auto& p) { rename_to_new(p, "new\n"); p.content += "o1"; }},
      {2, [](auto& p) { p.content += "o2"; }},
      {4, [](auto& p) { p.others[0] += "n2"; }}},
     6, "old\no1o2new\nn2", 1, {3}, 0},
    {"a new file is taken one quiet poll after it is found", {}, "old",
     {{1, [](auto& p) { rename_to_new(p, "new"); }},
      {2, [](auto& p) { p.others[0] += "+"; }}},
     4, "oldnew+", 1, {3}, 0},
    {"the old file written once more a poll after the rename", {}, "old",
     {{1, [](auto& p) { rename_to_new(p, "new"); }},
      {2, [](auto& p) { p.content += "late"; }}},
     5, "oldlatenew", 1, {3}, 0},
    {"the name gone: the open file is still followed", {}, "x",
     {{1, [](auto& p) { p.name_holds = fake::Platform::holds_nothing; }},
      {3, [](auto& p) { p.content += "a"; }}},
     6, "xa", 0, {}, 0},
    {"the name gone and back", {}, "x",
     {{1, [](auto& p) { p.name_holds = fake::Platform::holds_nothing; }},
      {2, [](auto& p) { p.name_holds = 0; }},
      {4, [](auto& p) { p.content += "b"; }}},
     6, "xb", 0, {}, 0},
    {"the name gone, then a new file", {}, "x",
     {{1, [](auto& p) { p.name_holds = fake::Platform::holds_nothing; }},
      {2, [](auto& p) { p.content += "a"; }},
      {3, [](auto& p) { rename_to_new(p, "n"); }}},
     6, "xan", 1, {3}, 0},
    {"a directory under the name, then a file", {}, "x",
     {{1, [](auto& p) { p.name_holds = fake::Platform::holds_directory; }},
      {2, [](auto& p) { p.content += "a"; }},
      {4, [](auto& p) { rename_to_new(p, "n"); }}},
     7, "xan", 1, {3}, 0},
    {"rotated twice while the old file was still written", {}, "x",
     {{1, [](auto& p) { rename_to_new(p, "1"); p.content += "a"; }},
      {2, [](auto& p) { rename_to_new(p, "2"); p.content += "b"; }}},
     7, "xab12", 2, {3, 4}, 0},
    {"a new file under the name while two are queued", {}, "x",
     {{1, [](auto& p) { rename_to_new(p, "1"); p.content += "a"; }},
      {2, [](auto& p) { rename_to_new(p, "2"); p.content += "b"; }},
      {3, [](auto& p) { rename_to_new(p, "3"); p.content += "c"; }}},
     8, "xabc123", 3, {3, 4, 5}, 0},
    {"a queued file that grows after it was renamed", {}, "x",
     {{1, [](auto& p) { rename_to_new(p, "1"); p.content += "a"; }},
      {2, [](auto& p) { rename_to_new(p, "2"); p.content += "b"; }},
      {3, [](auto& p) { p.others[0] += "L"; p.content += "c"; }}},
     7, "xabc1L2", 2, {3, 4}, 0},
    {"the bell on every resume, a new file's too", {"-b"}, "x",
     {{1, [](auto& p) { p.content += "a"; }},
      {2, [](auto& p) { rename_to_new(p, "n"); }}},
     6, "xan", 1, {3}, 2},
    {"UTF-16: each file's mark left out, no question", {"-u", "+0"},
     wide_text("old", true),
     {{1, [](auto& p) { rename_to_new(p, wide_text("new", true)); }}},
     4, "oldnew", 1, {3}, 0},
    {"UTF-16: a first half of a pair the old file never completes", {"-u", "+0"},
     wide_text("old", false) + "\x3d\xd8",
     {{1, [](auto& p) { rename_to_new(p, wide_text("new", false)); }}},
     4, "old?new", 1, {3}, 0},
};

class ByName : public testing::TestWithParam<NameCase> {};

TEST_P(ByName, TheWaitsDecisions)
{
    const NameCase& c = GetParam();
    fake::Platform& p = fake::reset_file(c.content);
    std::size_t done = 0;   // steps taken, in order of their seconds
    p.on_pause = [&](int) {
        for (; done < c.at.size() && p.waited_ms >= c.at[done].first * 1000u; ++done)
            c.at[done].second(p);
        p.reader_gone = p.waited_ms >= c.end * 1000u;
    };
    std::vector<std::string> args{"-f"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back("f");
    EXPECT_EQ(fake::run(args), -1);
    EXPECT_LT(p.waited_ms, c.end * 1000u + poll_interval_ms)
        << "the run ends at the poll that finds the reader gone";
    EXPECT_EQ(p.output, expected::banner + c.shown);
    std::string notices;
    for (int i = 0; i < c.notices; ++i)
        notices += notice;
    EXPECT_EQ(p.errors, notices + message(text::output_failure, {"error"}));
    EXPECT_EQ(p.closed, c.closed);
    EXPECT_EQ(p.beeps, c.beeps);
}

INSTANTIATE_TEST_SUITE_P(Follow, ByName, testing::ValuesIn(name_cases), support::CaseName());

// Rotations at every poll, fast: each file stood under the name for one
// poll only.  Every file is shown, in order, each once its successor has
// been found a second ago, so the last one a second after the last
// rotation.  While the queue is full no file is opened: one that stood
// under the name only then is not shown, and is announced where it would
// have come.
struct EveryPollCase {
    const char* name;
    int rotations;           // one at each poll from 1 s on
    std::uint64_t old_busy;  // the first file grows at every poll until then
    int unseen;              // the file that is never seen, 0 for none
};

const EveryPollCase every_poll_cases[] = {
    {"ten files, each under the name for one poll", 10, 0, 0},
    {"the queue full while the first file is still written", 16 + 2, 3000, 16 + 1},
};

class RotationsAtEveryPoll : public testing::TestWithParam<EveryPollCase> {};

TEST_P(RotationsAtEveryPoll, AreShownInOrder)
{
    const EveryPollCase& c = GetParam();
    fake::Platform& p = fake::reset_file("x\n");
    EXPECT_EQ(p.queue_limit, 16u) << "the queue of the case";
    int rotated = 0;
    std::uint64_t last_rotation = 0;
    std::string old_growth;
    std::uint64_t shown_at = 0;   // when the last file's line was shown
    p.on_pause = [&](int) {
        if (p.waited_ms >= 1000 && rotated < c.rotations) {
            rename_to_new(p, std::to_string(++rotated) + "\n");
            last_rotation = p.waited_ms;
        }
        if (p.waited_ms >= 1000 && p.waited_ms <= c.old_busy) {
            p.content += "o";
            old_growth += "o";
        }
        std::string last = std::to_string(c.rotations) + "\n";
        if (shown_at == 0 && p.output.ends_with(last))
            shown_at = p.waited_ms;
        p.reader_gone = p.waited_ms >= 10000;
    };
    EXPECT_EQ(fake::run({"-f", "f"}), -1);
    std::string shown = std::string(expected::banner) + "x\n" + old_growth;
    std::string notices;
    for (int i = 1; i <= c.rotations; ++i) {
        if (i != c.unseen) {
            shown += std::to_string(i) + "\n";
            notices += notice;
        } else {
            notices += message(text::lost_files_notice, {"f", "1"});
        }
    }
    EXPECT_TRUE(support::same_bytes(shown, p.output));
    EXPECT_EQ(p.errors, notices + message(text::output_failure, {"error"}));
    if (c.old_busy == 0) {
        EXPECT_LE(shown_at, last_rotation + 1000 + 2 * fast_poll_ms)
            << "drained at the pace of the polls";
    }
}

INSTANTIATE_TEST_SUITE_P(Follow, RotationsAtEveryPoll, testing::ValuesIn(every_poll_cases),
                         support::CaseName());

// A file that reports a size of 0 but delivers bytes, as files under /proc
// do: its length is found by reading it, and a wait never shows it again.
const std::string status = "Name:\tcat\nState:\tR (running)\n";

struct NoSizeCase {
    const char* name;
    std::vector<std::string> args;
    std::string shown;
    int result;
};

const NoSizeCase no_size_cases[] = {
    {"the last bytes", {"-12", "f"}, status.substr(status.size() - 12), 0},
    {"from an offset", {"+6", "f"}, status.substr(6), 0},
    {"the default", {"f"}, status, 0},
    {"followed: shown once, no bell", {"-f", "-b", "f"}, status, -1},
};

class FileThatReportsNoSize : public testing::TestWithParam<NoSizeCase> {};

TEST_P(FileThatReportsNoSize, IsReadThroughOnce)
{
    const NoSizeCase& k = GetParam();
    fake::Platform& p = fake::reset_file(status);
    p.size_override = 0;
    p.on_pause = [&](int n) { p.reader_gone = n == 5; };
    EXPECT_EQ(fake::run(k.args), k.result);
    EXPECT_EQ(p.output, expected::banner + k.shown);
    EXPECT_EQ(p.beeps, 0);
}

INSTANTIATE_TEST_SUITE_P(Follow, FileThatReportsNoSize, testing::ValuesIn(no_size_cases),
                         support::CaseName());

// ---- Files found again at each poll, as the Windows build does ------------

// The same decisions where no handle is kept between polls: the fake fails
// a test that keeps a file through a pause, asks a size without a handle,
// or reads through a handle opened for the size only.
struct FoundAgainCase {
    const char* name;
    std::vector<std::pair<int, Step>> at;   // what happens at which second
    int end;                                // standard output loses its reader
    std::string shown;                      // after the banner
    std::string errors;                     // before the output failure
    int refusals;                           // refused finds and reads
};

const FoundAgainCase found_again_cases[] = {
    {"an append shown, no handle kept while waiting", 
     {{2, [](auto& p) { p.content += "a"; }}}, 5, "xa", "", 0},
    {"reads refused for three polls: shown after them, once",
     {{2, [](auto& p) { p.content += "abc"; p.refuse_reads = 3; }}}, 6, "xabc", "", 3},
    {"opens for reading refused (sharing): shown after them, once",
     {{2, [](auto& p) { p.content += "abc"; p.refuse_finds = 4; }}}, 6, "xabc", "", 4},
    {"opens for the size refused: nothing new until they stop",
     {{2, [](auto& p) { p.content += "ab"; p.refused_access = Access::size;
                        p.refuse_finds = 2; }}}, 6, "xab", "", 2},
    {"the shown file gone by its ID: finished, the name awaited",
     {{1, [](auto& p) { p.name_holds = fake::Platform::holds_nothing; p.gone = {3}; }},
      {3, [](auto& p) { rename_to_new(p, "n"); }}},
     6, "xn", notice, 0},
    {"rotated twice: the queued files found again by identity",
     {{1, [](auto& p) { rename_to_new(p, "1"); p.content += "a"; }},
      {2, [](auto& p) { rename_to_new(p, "2"); p.content += "b"; }},
      {3, [](auto& p) { p.others[0] += "L"; p.content += "c"; }}},
     8, "xabc1L2", notice + notice, 0},
    {"the shown file refused even its size (marked for deletion) is finished once followed",
     {{1, [](auto& p) { p.refused_access = Access::size; p.refused_file = 3;
                        p.refuse_finds = 1000; rename_to_new(p, "n"); }}},
     6, "xn", notice, 41},   // found at the fast pace for its quiet second
    {"a queued file gone before its turn is left out",
     {{1, [](auto& p) { rename_to_new(p, "1"); p.content += "a"; }},
      {2, [](auto& p) { rename_to_new(p, "2"); p.gone = {4}; }}},
     7, "xa2", notice, 0},
};

class FoundAgain : public testing::TestWithParam<FoundAgainCase> {};

TEST_P(FoundAgain, HoldsNothingBetweenPolls)
{
    const FoundAgainCase& c = GetParam();
    fake::Platform& p = fake::reset_file("x");
    p.found_again = true;
    std::size_t done = 0;
    p.on_pause = [&](int) {
        for (; done < c.at.size() && p.waited_ms >= c.at[done].first * 1000u; ++done)
            c.at[done].second(p);
        p.reader_gone = p.waited_ms >= c.end * 1000u;
    };
    EXPECT_EQ(fake::run({"-f", "f"}), -1);
    EXPECT_TRUE(support::same_bytes(expected::banner + c.shown, p.output));
    EXPECT_EQ(p.errors, c.errors + message(text::output_failure, {"error"}));
    EXPECT_EQ(p.refusals, c.refusals);
}

INSTANTIATE_TEST_SUITE_P(Follow, FoundAgain, testing::ValuesIn(found_again_cases),
                         support::CaseName());

// Without -f there is no later poll: bytes locked by another process are a
// failed read, not an end of the file.
TEST(FoundAgainOnce, ARefusedReadWithoutFollowIsAReadError)
{
    fake::Platform& p = fake::reset_file("abc");
    p.found_again = true;
    p.refuse_reads = 1;
    EXPECT_EQ(fake::run({"+1", "f"}), -1);
    EXPECT_TRUE(support::same_bytes(expected::banner + message(text::read_error, {"f"}), p.output));
}

// A read refused while the first half of a pair is carried keeps it carried:
// when the file is then gone, the half is shown as a lone surrogate rather
// than lost.
TEST(FoundAgainOnce, ARefusedReadKeepsTheCarriedBytes)
{
    fake::Platform& p = fake::reset_file(std::string("a\0\x3d\xd8", 4));
    p.found_again = true;
    bool grown = false;
    p.on_pause = [&](int) {
        if (p.waited_ms >= 2000 && !grown) {
            p.content += '\0';
            p.refuse_reads = 1;
            grown = true;
        }
        if (p.refusals > 0)
            p.gone = {3};
        p.reader_gone = p.waited_ms >= 5000;
    };
    EXPECT_EQ(fake::run({"-u", "-f", "+0", "f"}), -1);
    EXPECT_TRUE(support::same_bytes(expected::banner + "a?", p.output));
    EXPECT_EQ(p.refusals, 1);
}


// A writer that holds the shown file without sharing leaves nothing to
// show: after five seconds of refusals at every poll one notice says why,
// and none again until bytes of the file could be read.
struct InUseCase {
    const char* name;
    unsigned first_ms;    // reads refused for this long after the first append
    unsigned second_ms;   // and after the second
    int notices;
};

const InUseCase in_use_cases[] = {
    {"refused for four seconds: no notice", 4000, 0, 0},
    {"refused for six seconds: one notice", 6000, 0, 1},
    {"refused for a minute: still one notice", 60000, 0, 1},
    {"refused long twice, readable between: a notice each time", 6000, 6000, 2},
};

class InUse : public testing::TestWithParam<InUseCase> {};

TEST_P(InUse, IsAnnouncedOnceAfterFiveSeconds)
{
    const InUseCase& c = GetParam();
    fake::Platform& p = fake::reset_file("x");
    p.found_again = true;
    std::uint64_t refused_until = 0;
    int appended = 0;
    p.on_pause = [&](int) {
        if (appended == 0 && p.waited_ms >= 2000) {
            p.content += "abc";
            refused_until = p.waited_ms + c.first_ms;
            appended = 1;
        } else if (appended == 1 && p.output.ends_with("abc")) {
            p.content += "d";
            refused_until = p.waited_ms + c.second_ms;
            appended = 2;
        }
        // Every read refused until then, at whatever pace the polls come.
        p.refuse_reads = p.waited_ms < refused_until ? 1000 : 0;
        p.reader_gone = p.output.ends_with("abcd");
    };
    EXPECT_EQ(fake::run({"-f", "f"}), -1);
    EXPECT_TRUE(support::same_bytes(expected::banner + "xabcd", p.output));
    std::string notices;
    for (int i = 0; i < c.notices; ++i)
        notices += message(text::in_use_notice, {"f"});
    EXPECT_EQ(p.errors, notices + message(text::output_failure, {"error"}));
}

INSTANTIATE_TEST_SUITE_P(Follow, InUse, testing::ValuesIn(in_use_cases), support::CaseName());

// ---- The display held up in a write: the follower goes on looking -------

// Standard output stops taking bytes for many polls (a reader that pauses,
// a terminal stopped with Ctrl-S) while the log is rotated every second.
// The follower's turns go on meanwhile (the fake runs them inside the
// write, as the follower's thread runs them beside it): every file that
// stood under the name is queued, and shown in order once the write is
// done, or, past the queue, announced where it would have come.
struct StalledCase {
    const char* name;
    bool found_again;          // as the Windows build finds files
    std::size_t queue_limit;
    int rotations;             // one a second from 1 s on, each file "k\n"
    bool name_gone_at_end;     // a second after the last rotation the name holds nothing
    std::string shown;         // after the banner and "x\n"
    std::string errors;        // before the output failure
};

std::string news(const std::vector<std::string>& lines)
{
    std::string all;
    for (const std::string& line : lines)
        all += line;
    return all;
}

const std::string lost_4 = message(text::lost_files_notice, {"f", "4"});
const std::string lost_5 = message(text::lost_files_notice, {"f", "5"});

const StalledCase stalled_cases[] = {
    {"eight rotations while the output waits", false, 16, 8, false,
     "1\n2\n3\n4\n5\n6\n7\n8\n", news({notice, notice, notice, notice, notice, notice, notice, notice})},
    {"eight rotations while the output waits, files found again", true, 16, 8, false,
     "1\n2\n3\n4\n5\n6\n7\n8\n", news({notice, notice, notice, notice, notice, notice, notice, notice})},
    {"the queue full: the files past it announced before the next one shown", false, 3, 8, false,
     "1\n2\n3\n8\n", news({notice, notice, notice, lost_4, notice})},
    {"the queue full and the last file gone: announced after the last one shown", false, 3, 8,
     true, "1\n2\n3\n", news({notice, notice, notice, lost_5})},
};

class StalledOutput : public testing::TestWithParam<StalledCase> {};

TEST_P(StalledOutput, EveryFileShownInOrderOrAnnounced)
{
    const StalledCase& c = GetParam();
    fake::Platform& p = fake::reset_file("x\n");
    p.found_again = c.found_again;
    p.queue_limit = c.queue_limit;
    // The first write (the banner and "x\n") waits 12 s.
    p.write_waits_until = [](int write) { return write == 1 ? 12000u : 0u; };
    int rotated = 0;
    int stalled_polls = 0;
    p.on_pause = [&](int) {
        if (p.in_stalled_write)
            ++stalled_polls;
        if (rotated < c.rotations && p.waited_ms >= 1000u * (rotated + 1))
            rename_to_new(p, std::to_string(++rotated) + "\n");
        if (c.name_gone_at_end && p.waited_ms >= 1000u * (c.rotations + 1))
            p.name_holds = fake::Platform::holds_nothing;
        p.reader_gone = p.waited_ms >= 30000;
    };
    EXPECT_EQ(fake::run({"-f", "f"}), -1);
    EXPECT_EQ(rotated, c.rotations);
    EXPECT_GE(stalled_polls, 8 + 40) << "the follower did not poll while the write waited";
    EXPECT_TRUE(support::same_bytes(expected::banner + "x\n" + c.shown, p.output));
    EXPECT_EQ(p.errors, c.errors + message(text::output_failure, {"error"}));
}

INSTANTIATE_TEST_SUITE_P(Follow, StalledOutput, testing::ValuesIn(stalled_cases),
                         support::CaseName());

// The shown file is truncated and written again, past where the display
// was, while a write of the display waits: the truncation is remembered,
// and once the write is done the display shows the file from its start
// with the notice, never what lies past its old position.
struct TruncatedCase {
    const char* name;
    bool terminal;   // each chunk written at once, in the read loop
};

const TruncatedCase truncated_cases[] = {
    {"into a pipe", false},
    {"into a terminal, from inside the read loop", true},
};

class TruncatedWhileWriting : public testing::TestWithParam<TruncatedCase> {};

TEST_P(TruncatedWhileWriting, ShowsTheFileFromItsStart)
{
    const TruncatedCase& c = GetParam();
    fake::Platform& p = fake::reset_file(std::string(900, 'o'));
    p.terminal = c.terminal;
    const int stalled_write = c.terminal ? 2 : 1;   // the file's bytes
    p.write_waits_until = [&](int write) { return write == stalled_write ? 10000u : 0u; };
    p.on_pause = [&](int) {
        if (p.waited_ms == 3000)
            p.content.clear();
        if (p.waited_ms == 6000)
            p.content = std::string(2000, 'n');
        if (p.waited_ms == 20000) {   // the end: a terminal never loses its reader
            p.content += "z";
            p.fail_writes = true;
        }
    };
    EXPECT_EQ(fake::run({"-f", "+0", "f"}), -1);
    EXPECT_TRUE(support::same_bytes(expected::banner + std::string(900, 'o') + std::string(2000, 'n'),
                                    p.output));
    EXPECT_EQ(p.errors, message(text::truncated_notice, {"f"}) + message(text::output_failure, {"error"}));
}

INSTANTIATE_TEST_SUITE_P(Follow, TruncatedWhileWriting, testing::ValuesIn(truncated_cases),
                         support::CaseName());

// Files lost to a full queue are announced where they would have come:
// before the next file queued after them, or, when that one is gone before
// its turn, after the last file shown.  Here the queue takes one file;
// files 2 and 3 come while it is full; 3, still under the name, is queued
// once there is room, and deleted before its turn: file 2 is announced
// after file 1.
TEST(FollowLoss, ACountPassesOnWhenItsFileIsGoneBeforeItsTurn)
{
    fake::Platform& p = fake::reset_file("x\n");
    p.found_again = true;
    p.queue_limit = 1;
    p.write_waits_until = [](int write) { return write == 1 ? 5000u : 0u; };
    int rotated = 0;
    int after_shown = 0;   // pauses since file 1 was shown
    p.on_pause = [&](int) {
        if (rotated < 3 && p.waited_ms >= 1000u * (rotated + 1))
            rename_to_new(p, std::to_string(++rotated) + "\n");
        if (p.output.ends_with("1\n") && ++after_shown == 2) {
            p.gone = {3 + 3};   // file 3
            p.name_holds = fake::Platform::holds_nothing;
        }
        p.reader_gone = p.waited_ms >= 15000;
    };
    EXPECT_EQ(fake::run({"-f", "f"}), -1);
    EXPECT_GE(after_shown, 2) << "file 1 was never shown";
    EXPECT_TRUE(support::same_bytes(expected::banner + "x\n1\n", p.output));
    EXPECT_EQ(p.errors, notice + message(text::lost_files_notice, {"f", "1"}) +
                            message(text::output_failure, {"error"}));
}

}  // namespace
