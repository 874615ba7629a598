// Inputs that cannot be made to happen on time end to end, against the fake
// platform: a file that shrinks between the size query and the read.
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
using support::pattern;

const std::string banner = expected::banner;

struct ShrinkCase {
    const char* name;
    std::vector<std::string> args;
    std::size_t reported;   // the size query's answer
    std::string content;    // what the reads then find
    std::string shown;      // after the banner
};

// A reported size that the bytes do not reach is not trusted: a file that
// shrinks between the size query and the read, or one under /sys that
// reports 4096 bytes and holds a few, is measured by reading it, and the
// start is chosen from the length found.  Nothing that is not in the file
// is shown, and the run ends normally.
const std::string c = pattern(700);

const ShrinkCase shrinks[] = {
    {"default start", {"f"}, 1000, c, c.substr(300)},
    {"whole file", {"+0", "f"}, 1000, c, c},
    {"shorter than the default offset", {"f"}, 1000, pattern(300), pattern(300)},
    {"forward start past the end", {"+800", "f"}, 1000, c, c.substr(300)},
    {"forward start inside", {"+690", "f"}, 1000, c, c.substr(690)},
    {"empty now", {"+0", "f"}, 1000, "", ""},
    {"UTF-16, odd byte left", {"-u", "+0", "f"}, 1000, "a\0b\0c"s, "ab"},
    {"a /sys file: 4096 reported", {"f"}, 4096, "65536\n", "65536\n"},
    {"a /sys file from its start", {"+0", "f"}, 4096, "65536\n", "65536\n"},
    {"a /sys file, the last bytes", {"-3", "f"}, 4096, "65536\n", "36\n"},
};

class ShrinkBeforeTheRead : public testing::TestWithParam<ShrinkCase> {};

TEST_P(ShrinkBeforeTheRead, ShowsOnlyWhatIsInTheFile)
{
    const ShrinkCase& k = GetParam();
    for (bool transfer : {false, true}) {
        SCOPED_TRACE(transfer ? "transfer" : "copy");
        fake::Platform& p = fake::reset_file(k.content);
        p.size_override = static_cast<std::int64_t>(k.reported);
        p.transfer = transfer;
        EXPECT_EQ(run(k.args), 0);
        EXPECT_TRUE(support::same_bytes(banner + k.shown, p.output));
    }
}

INSTANTIATE_TEST_SUITE_P(BadInput, ShrinkBeforeTheRead, testing::ValuesIn(shrinks),
                         support::CaseName());

// Under -f a file whose reported size its bytes never reach wakes no wait
// and rings no bell until its length read changes; then only the new bytes
// are shown, with one bell.
TEST(BadInput, FollowedFileWhoseSizeLies)
{
    fake::Platform& p = fake::reset_file("65536\n");
    p.size_override = 4096;
    p.on_pause = [&](int n) {
        if (n == 4)
            p.content += "more\n";
        p.reader_gone = n == 8;
    };
    EXPECT_EQ(run({"-f", "-b", "f"}), -1);
    EXPECT_TRUE(support::same_bytes(banner + "65536\nmore\n", p.output));
    EXPECT_EQ(p.beeps, 1);
    EXPECT_EQ(p.pauses, 8);
}

// Under -f the next poll finds the real size below the read position: the
// file is shown again from its start, once, and appends follow.
TEST(BadInput, FollowerRecoversWhenTheSizeWasStale)
{
    fake::Platform& p = fake::reset_file(pattern(300));
    p.size_override = 1000;
    p.on_pause = [&](int n) {
        if (n == 1)
            p.size_override = -1;   // the size query now tells the truth
        if (n == 2)
            p.content += "x";
        if (n == 3) {               // ends the run: the next write fails
            p.content += "yz";
            p.fail_writes = true;
        }
    };
    EXPECT_EQ(run({"-f", "f"}), -1);
    EXPECT_TRUE(support::same_bytes(banner + pattern(300) + "x", p.output));
    EXPECT_EQ(p.pauses, 3);
}

}  // namespace
