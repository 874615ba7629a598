// Follow mode keeping up with busy writers, end to end: real logging
// handlers and writers (tests/tools/rotating_writer.py) rotate the log about
// every second, or copy and truncate it, while ferrik follows it into a
// real pipe.  Every line written goes to a record as well, which says what
// the output must be.
#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/expected.h"
#include "tests/support/process.h"
#include "tests/support/support.h"
#include "text/texts.h"

using namespace e2e;
using support::same_bytes;

namespace {

using support::PrintTo;

const std::string banner = text(expected::banner);

// `count` lines of one of the program's notices about `log`, as the built
// program writes them.
std::string lines(const char* notice, const std::string& log, std::size_t count)
{
    std::string all;
    for (std::size_t i = 0; i < count; ++i)
        all += text(support::message(notice, {log}));
    return all;
}

// A line of the writer's starts with its number in 10 digits, a blank,
// the time it was made in 20 digits and a blank: a head no other line has.
constexpr std::size_t number_digits = 10;
constexpr std::size_t line_head = 32;

// The number a line of the writer's starts with; 0 when it starts with
// anything else.
long line_number(const std::string& line)
{
    if (line.size() <= number_digits || line[number_digits] != ' ' ||
        !std::all_of(line.begin(), line.begin() + number_digits,
                     [](char c) { return c >= '0' && c <= '9'; }))
        return 0;
    return std::stol(line.substr(0, number_digits));
}

// A line that a truncation cut short: the writer's batch was only partly
// in the file when ferrik last read it (a write reaches a file a page at a
// time), and the truncation took the rest.  What ferrik shows after the
// truncation then follows on the same line of output.  Returns where in
// `line` the written line `expected` was cut and a later whole line of
// `written` starts, or 0 when `line` is no such thing.
std::size_t cut_short(const std::string& line, const std::string& expected,
                      const std::vector<std::string>& written)
{
    std::size_t same = std::mismatch(line.begin(), line.end(), expected.begin(), expected.end()).first -
                       line.begin();
    for (std::size_t cut = std::min(same, expected.size() - 1); cut > 0; --cut) {
        std::string rest = line.substr(cut);
        long next = line_number(rest);
        if (next > line_number(line) && next <= static_cast<long>(written.size()) &&
            rest.starts_with(written[static_cast<std::size_t>(next - 1)].substr(0, line_head)))
            return cut;
    }
    return 0;
}

struct WriterRun {
    support::WriterSaid said;
    std::string record;   // every line written, in order
    Result ferrik;
};

// Runs the writer in MODE for `seconds` under `ferrik -f +0 LOG`, reading
// ferrik's output all the while, and ends ferrik once it has shown the
// last line written (or after a generous deadline).
WriterRun follow_writer(const TempDir& dir, const std::string& mode, const std::string& seconds,
                        const std::string& rate)
{
    const std::string log = dir.write("app.log", "");
    const std::string record_path = dir.path("record");
    Process ferrik({"-f", "+0", log});
    EXPECT_TRUE(ferrik.read_until([](const std::string& out) { return out.size() >= banner.size(); }));
    Process writer(Helper{{"python3", FERRIK_ROTATING_WRITER, mode, log, record_path, seconds,
                           "--rate", rate, "--every", "1"}});
    auto never = [](const std::string&) { return false; };
    while (!writer.end_unread(std::chrono::milliseconds(10)))
        ferrik.read_until(never, std::chrono::milliseconds(50));
    WriterRun run;
    Result w = writer.wait();
    EXPECT_EQ(w.exit_code, 0) << w.err;
    run.said = support::parse_said(w.out);
    run.record = support::read_file(record_path);
    // The last line was written after the last rotation or truncation:
    // once it is shown, everything that will be shown is.
    const std::string last = run.record.substr(run.record.rfind('\n', run.record.size() - 2) + 1);
    ferrik.read_until([&](const std::string& out) { return out.ends_with(last); },
                      std::chrono::seconds(60));
    run.ferrik = ferrik.finish();
    return run;
}

// Python's logging handlers and a writer of tens of MB a second, each
// making a new file about every second: every line is shown once, in
// order, each file's lines after the last file's, with one notice a file.
struct RotatingCase {
    const char* name;
    const char* mode;
    const char* seconds;
    const char* rate;   // bytes a second
};

const RotatingCase rotating_cases[] = {
    {"RotatingFileHandler, maxBytes a second's writing", "size", "6", "200000"},
    {"TimedRotatingFileHandler, when='S', interval=1", "timed", "6", "200000"},
    {"a writer at 20 MB/s renaming its log every second", "rename", "5", "20000000"},
};

class WritersRotatingEverySecond : public testing::TestWithParam<RotatingCase> {};

TEST_P(WritersRotatingEverySecond, AreShownWhole)
{
    const RotatingCase& c = GetParam();
    TempDir dir;
    WriterRun run = follow_writer(dir, c.mode, c.seconds, c.rate);
    ASSERT_GE(run.said.files, 4) << "the writer rotated too seldom to tell anything";
    EXPECT_TRUE(same_bytes(banner + run.record, run.ferrik.out));
    EXPECT_EQ(run.ferrik.err,
              lines(ferrik::text::new_file_notice, dir.path("app.log"), run.said.files - 1));
}

INSTANTIATE_TEST_SUITE_P(FollowKeepup, WritersRotatingEverySecond,
                         testing::ValuesIn(rotating_cases), support::CaseName());

// Copy and truncate while the writer goes on: the only lines ferrik can
// miss are those written between its last read and a truncation, and the
// last line it read before one may be cut short.  What it shows is in
// order, never twice, each missed line lies in such a window, they are a
// small share, and each truncation is announced.
TEST(FollowKeepup, CopyAndTruncateWhileTheWriterGoesOn)
{
    TempDir dir;
    WriterRun run = follow_writer(dir, "copytruncate", "7", "1000000");
    ASSERT_GE(run.said.truncated_after.size(), 4u);
    ASSERT_EQ(run.ferrik.out.compare(0, banner.size(), banner), 0);
    // The record's lines, and which of them were shown.
    std::vector<std::string> written;
    std::istringstream in(run.record);
    for (std::string line; std::getline(in, line);)
        written.push_back(line + "\n");
    std::vector<bool> shown(written.size() + 1, false);
    std::istringstream out(run.ferrik.out.substr(banner.size()));
    long last = 0;
    long cut_lines = 0;
    for (std::string line; std::getline(out, line);) {
        line += "\n";
        for (;;) {
            long number = line_number(line);
            ASSERT_NE(number, 0) << "not a line of the writer's: " << line;
            ASSERT_GT(number, last) << "line " << number << " shown after line " << last;
            ASSERT_LE(number, static_cast<long>(written.size()));
            const std::string& expected = written[static_cast<std::size_t>(number - 1)];
            last = number;
            if (line == expected) {
                shown[static_cast<std::size_t>(number)] = true;
                break;
            }
            // Cut short, so missed; the rest is a later line.
            std::size_t cut = cut_short(line, expected, written);
            ASSERT_NE(cut, 0u) << "line " << number << " is neither whole nor cut short\n"
                               << same_bytes(expected, line).message();
            line.erase(0, cut);
            ++cut_lines;
        }
    }
    long missed = 0;
    for (long k = 1; k <= run.said.lines; ++k) {
        if (shown[static_cast<std::size_t>(k)])
            continue;
        ++missed;
        // Missed: a truncation follows it, with no shown line in between.
        auto t = std::lower_bound(run.said.truncated_after.begin(), run.said.truncated_after.end(), k);
        ASSERT_NE(t, run.said.truncated_after.end()) << "line " << k << " missed, not before a truncation";
        for (long j = k; j <= *t; ++j)
            ASSERT_FALSE(shown[static_cast<std::size_t>(j)])
                << "line " << k << " missed, but line " << j << " before the truncation shown";
    }
    double share = static_cast<double>(missed) / static_cast<double>(run.said.lines);
    std::printf("copy and truncate: %ld of %ld lines written between the last read and a "
                "truncation (%.2f%%), %ld of them cut short, %zu truncations\n",
                missed, run.said.lines, 100 * share, cut_lines, run.said.truncated_after.size());
    EXPECT_LT(share, 0.05);
    EXPECT_EQ(run.ferrik.err,
              lines(ferrik::text::truncated_notice, dir.path("app.log"), run.said.truncated_after.size()));
}

}  // namespace
