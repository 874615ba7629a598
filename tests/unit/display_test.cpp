// The run driver against the fake platform: start position, byte display,
// and the errors of a run.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "display/display.h"
#include "tests/support/fake_platform.h"
#include "tests/support/expected.h"
#include "tests/support/support.h"

using namespace ferrik;
using namespace std::string_literals;

namespace {

using support::PrintTo;

using fake::run;
using support::message;
using support::pattern;

// Copied into a std::string so expected output can be built with +.
const std::string banner = expected::banner;

// A direct check of choose_start: the origin and offset given, the file size, and the start it
// must pick.
struct StartCase {
    const char* name;
    char origin;
    std::uint64_t offset, size, start;
};

// Worked cases: -400 on 900 bytes starts at 900 - 400 = 500; -5000 is clamped to 0; +900 on 900
// bytes starts at the end; +901 lies past the end and falls back to 500, the same start as the
// default -400; the 5 GiB rows need 64-bit positions.
const StartCase starts[] = {
    {"default on a small file", '-', 400, 250, 0},
    {"back from the end", '-', 400, 900, 500},
    {"minus zero is the end", '-', 0, 900, 900},
    {"back past the start", '-', 5000, 900, 0},
    {"plus zero", '+', 0, 900, 0},
    {"forward to the end", '+', 900, 900, 900},
    {"forward past the end falls back", '+', 901, 900, 500},
    {"past 4 GiB", '-', 400, 5ull << 30, (5ull << 30) - 400},
    {"forward in a 5 GiB file", '+', 4294967295u, 5ull << 30, 4294967295u},
};

class StartPosition : public testing::TestWithParam<StartCase> {};

TEST_P(StartPosition, IsChosenFromTheSize)
{
    const StartCase& c = GetParam();
    // Only origin and offset are set; the other fields stay value-initialized.
    RunSettings s{};
    s.origin = c.origin;
    s.offset = c.offset;
    EXPECT_EQ(choose_start(s, c.size), c.start);
}

INSTANTIATE_TEST_SUITE_P(Display, StartPosition, testing::ValuesIn(starts), support::CaseName());

struct ShowCase {
    const char* name;
    std::vector<std::string> args;
    std::string content;
    std::size_t from;   // the output is content from here on
};

const std::string big = pattern(300 * 1024 + 3);   // several reads

// On 1000 bytes the default shows the last 400, so output starts at 600; +1001 falls back to that
// same 600, and -1001 shows everything.
const ShowCase shows[] = {
    {"empty file", {"f"}, "", 0},
    {"smaller than the default", {"f"}, pattern(250), 0},
    {"default", {"f"}, pattern(1000), 600},
    {"minus zero", {"-0", "f"}, pattern(1000), 1000},
    {"plus zero", {"+0", "f"}, pattern(1000), 0},
    {"forward offset equal to the size", {"+1000", "f"}, pattern(1000), 1000},
    {"forward offset past the size", {"+1001", "f"}, pattern(1000), 600},
    {"backward offset past the size", {"-1001", "f"}, pattern(1000), 0},
    {"NUL bytes are shown", {"+0", "f"}, "AB\0C"s, 0},
    {"many reads", {"+0", "f"}, big, 0},
    {"many reads from an offset", {"-200000", "f"}, big, big.size() - 200000},
};

class Showing : public testing::TestWithParam<ShowCase> {};

TEST_P(Showing, TheFileFromItsStart)
{
    const ShowCase& c = GetParam();
    // Each case runs twice, with the fake platform's transfer off and on, and both must show the
    // same bytes after the banner.
    for (bool transfer : {false, true}) {
        SCOPED_TRACE(transfer ? "transfer" : "copy");
        fake::Platform& p = fake::reset_file(c.content);
        p.transfer = transfer;
        EXPECT_EQ(run(c.args), 0);
        EXPECT_TRUE(support::same_bytes(banner + c.content.substr(c.from), p.output));
    }
}

INSTANTIATE_TEST_SUITE_P(Display, Showing, testing::ValuesIn(shows), support::CaseName());

// A missing file ends the run with -1, and the message carries the name exactly as given,
// directory included.
TEST(Display, MissingFileIsReportedWithTheComposedName)
{
    fake::Platform& p = fake::reset();
    EXPECT_EQ(run({"-f", "logs/none.log"}), -1);
    EXPECT_TRUE(support::same_bytes(banner + message(text::no_such_file, {"logs/none.log"}), p.output));
}

// With no arguments the banner, the no_name message and then the usage text are printed, in that
// order.
TEST(Display, CommandLineErrorPrintsUsage)
{
    fake::Platform& p = fake::reset();
    EXPECT_EQ(run({}), -1);
    EXPECT_TRUE(support::same_bytes(banner + message(text::no_name) + expected::usage, p.output));
}

TEST(Display, ReadErrorEndsTheRun)
{
    fake::Platform& p = fake::reset_file(pattern(400 * 1024));
    // The first read of read_size bytes succeeds and the next one fails, so that first block is
    // shown before the read_error message.
    p.fail_read_at = read_size;
    EXPECT_EQ(run({"+0", "f"}), -1);
    EXPECT_TRUE(support::same_bytes(banner + p.content.substr(0, read_size) + message(text::read_error, {"f"}),
                                    p.output));
}

TEST(Display, FailedOutputEndsTheRunAndIsReportedOnce)
{
    // 1 MiB of content would take many writes; with writes failing, one write, one output_failure
    // message on the error stream and nothing further are expected.
    fake::Platform& p = fake::reset_file(pattern(1 << 20));
    p.fail_writes = true;
    EXPECT_EQ(run({"+0", "f"}), -1);
    EXPECT_EQ(p.errors, message(text::output_failure, {"error"}));
    EXPECT_EQ(p.writes, 1) << "kept writing after the output failed";
}

// Whatever standard output is, everything written so far has gone out by
// the time the program blocks: on the answer to the question (which a
// terminal shows on standard output and anything else gets on standard
// error), or in the wait of -f.
struct OutputKind {
    const char* name;
    bool terminal, transfer;
};

// A terminal, a pipe (neither terminal nor transfer) and a file (transfer) as standard output.
const OutputKind output_kinds[] = {
    {"terminal", true, false}, {"pipe", false, false}, {"file", false, true}};

class Blocking : public testing::TestWithParam<OutputKind> {};

TEST_P(Blocking, OutputHasGoneOut)
{
    const OutputKind& k = GetParam();
    const std::string question = text::question;
    auto prepare = [&](const std::string& content) -> fake::Platform& {
        fake::Platform& p = fake::reset_file(content);
        p.terminal = k.terminal;
        p.transfer = k.transfer;
        return p;
    };
    std::string seen, seen_on_errors;
    // This content makes the run ask its question; the answer "n" comes from the fake standard
    // input, and on_read_stdin records both streams at that moment.
    fake::Platform& p = prepare("\xff\xfe" + support::wide("hi"));
    p.input = "n";
    p.on_read_stdin = [&] {
        seen = p.output;
        seen_on_errors = p.errors;
    };
    EXPECT_EQ(run({"f"}), 0);
    // On a terminal the question follows the banner on standard output; otherwise output holds
    // only the banner and the question goes to the error stream.
    EXPECT_TRUE(support::same_bytes(banner + (k.terminal ? question : ""), seen))
        << "at the question";
    EXPECT_EQ(seen_on_errors, k.terminal ? "" : question) << "at the question";

    // The second run records the output at the pause of -f, then makes the size query fail so the
    // run ends with -1.
    prepare("abc").on_pause = [&](int) {
        seen = p.output;
        p.fail_size = true;   // ends the run
    };
    EXPECT_EQ(run({"-f", "f"}), -1);
    EXPECT_TRUE(support::same_bytes(banner + "abc", seen)) << "in the wait";
}

INSTANTIATE_TEST_SUITE_P(Display, Blocking, testing::ValuesIn(output_kinds), support::CaseName());

}  // namespace
