// Follow mode under a reader that stalls while the log rotates, end to
// end: ferrik follows a log that tests/tools/rotating_writer.py renames
// every second or two, into a real pipe or a real terminal whose reader
// stops for a while or drains it slowly.  Every file that stood under the
// name must still be shown, whole and in order, or, past the queue,
// announced.  The writer appends every line to a record as well, which
// says what the output must be.
#include <signal.h>
#include <sys/types.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/expected.h"
#include "tests/support/process.h"
#include "tests/support/support.h"
#include "tests/support/tmux.h"
#include "text/texts.h"

using namespace e2e;
using support::same_bytes;

namespace {

using support::PrintTo;
using std::chrono::milliseconds;
using std::chrono::seconds;

const std::string banner = text(expected::banner);

// The writer in rename mode: the log renamed every `every` seconds (give
// or take `jitter` of that) for `seconds`, at `rate` bytes a second, in
// lines of `line` bytes.
Helper rename_writer(const TempDir& dir, const std::string& seconds, const std::string& rate,
                     const std::string& every, const std::string& jitter = "0",
                     const std::string& line = "200")
{
    return Helper{{"python3", FERRIK_ROTATING_WRITER, "rename", dir.path("app.log"),
                   dir.path("record"), seconds, "--rate", rate, "--every", every, "--jitter",
                   jitter, "--line", line}};
}

// The writer's end: what it said and the record of every line written.
struct Written {
    support::WriterSaid said;
    std::string record;
    std::string last_line;
};

Written writer_end(Process& writer, const TempDir& dir)
{
    Written w;
    Result r = writer.wait();
    EXPECT_EQ(r.exit_code, 0) << r.err;
    w.said = support::parse_said(r.out);
    w.record = support::read_file(dir.path("record"));
    if (w.record.size() > 1)
        w.last_line = w.record.substr(w.record.rfind('\n', w.record.size() - 2) + 1);
    return w;
}

// `count` new-file notices about `log`, as the built program writes them.
std::string new_file_notices(const std::string& log, long count)
{
    std::string all;
    for (long i = 0; i < count; ++i)
        all += text(support::message(ferrik::text::new_file_notice, {log}));
    return all;
}

// A reader of ferrik's output that stalls while the writer runs: it reads
// nothing (a share of 0), or drains the pipe at a share of the writer's
// rate; once the writer has finished it reads as fast as it can.  Each
// line is shown once and in order, each new file announced.
struct StallCase {
    const char* name;
    const char* seconds;   // the writer's run
    const char* rate;      // the writer's bytes a second
    const char* every;     // seconds between rotations
    double read_share;     // the reader's rate while the writer runs
};

const StallCase stall_cases[] = {
    {"a reader that pauses while the log rotates", "9", "1500000", "1.5", 0.0},
    {"a reader at half the writer's rate", "12", "4000000", "1.5", 0.5},
};

class StallingReaders : public testing::TestWithParam<StallCase> {};

TEST_P(StallingReaders, EveryLineOnceInOrder)
{
    const StallCase& c = GetParam();
    TempDir dir;
    const std::string log = dir.write("app.log", "");
    Process ferrik({"-f", "+0", log});
    ASSERT_TRUE(ferrik.read_until([](const std::string& out) { return out.size() >= banner.size(); }))
        << "no banner; stderr: " << ferrik.err();
    Process writer(rename_writer(dir, c.seconds, c.rate, c.every));
    const auto start = std::chrono::steady_clock::now();
    const double read_rate = c.read_share * std::stod(c.rate);
    const auto give_up = start + seconds(60) + seconds(std::stoi(c.seconds));
    while (!writer.end_unread(milliseconds(10))) {
        ASSERT_LT(std::chrono::steady_clock::now(), give_up) << "the writer did not end";
        if (read_rate == 0)
            continue;
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        const std::size_t allowed = banner.size() + static_cast<std::size_t>(read_rate * elapsed.count());
        ferrik.read_until([&](const std::string& out) { return out.size() >= allowed; },
                          milliseconds(50));
    }
    Written w = writer_end(writer, dir);
    ASSERT_GE(w.said.files, 5) << "the writer rotated too seldom to tell anything";
    // The last file stands under the name: once its last line is shown,
    // everything that will be shown is.
    ferrik.read_until([&](const std::string& out) { return out.ends_with(w.last_line); }, seconds(60));
    Result r = ferrik.finish();
    EXPECT_TRUE(same_bytes(banner + w.record, r.out))
        << w.said.files << " files, " << w.said.lines << " lines written";
    EXPECT_EQ(r.err, new_file_notices(log, w.said.files - 1));
}

INSTANTIATE_TEST_SUITE_P(FollowStall, StallingReaders, testing::ValuesIn(stall_cases),
                         support::CaseName());

// The lines of a burst's files, by the file they were written to: file k
// (from 0) holds the lines from firsts[k] to firsts[k + 1] - 1.
std::vector<long> first_lines(const support::WriterSaid& said)
{
    std::vector<long> firsts{1};
    for (long k : said.rotated_after)
        firsts.push_back(k + 1);
    return firsts;
}

// A burst of rotations a tenth of a second apart while the reader reads
// nothing, more than ferrik's queue takes: with at most 100 descriptors it
// can queue far fewer than the 150 files the burst makes (the Windows
// build, whose queue is not bounded by descriptors, shows them all).  What it shows is
// whole files, in order, each line once, the first and the last among
// them; the files it could not queue are announced, as many as were not
// shown at most, and each file shown after the first has its notice.
TEST(FollowStall, BurstBeyondTheQueueShowsWholeFilesInOrderAndAnnouncesTheLoss)
{
    TempDir dir;
    const std::string log = dir.write("app.log", "");
    std::vector<std::string> command{"bash", "-c", "ulimit -n 100 && exec \"$@\"", "ferrik"};
    for (const std::string& word : ferrik_command())
        command.push_back(word);
    for (const char* arg : {"-f", "+0"})
        command.push_back(arg);
    command.push_back(log);
    Process ferrik(Helper{command});
    ASSERT_TRUE(ferrik.read_until([](const std::string& out) { return out.size() >= banner.size(); }))
        << "no banner; stderr: " << ferrik.err();
    Process writer(rename_writer(dir, "15", "200000", "0.1"));
    ASSERT_TRUE(writer.end_unread(seconds(90))) << "the writer did not end";
    Written w = writer_end(writer, dir);
    ASSERT_GE(w.said.files, 120) << "the writer rotated too seldom to tell anything";
    ferrik.read_until([&](const std::string& out) { return out.ends_with(w.last_line); }, seconds(60));
    Result r = ferrik.finish();
    ASSERT_EQ(r.out.compare(0, banner.size(), banner), 0) << support::first_difference(banner, r.out);

    // The record's lines, and how many of each file's were shown.
    std::vector<std::string> written;
    std::istringstream record(w.record);
    for (std::string line; std::getline(record, line);)
        written.push_back(line + "\n");
    const std::vector<long> firsts = first_lines(w.said);
    auto file_of = [&](long number) {
        return static_cast<std::size_t>(std::upper_bound(firsts.begin(), firsts.end(), number) -
                                        firsts.begin() - 1);
    };
    std::vector<long> shown_lines(firsts.size(), 0);
    std::istringstream out(r.out.substr(banner.size()));
    long last = 0;
    for (std::string line; std::getline(out, line);) {
        line += "\n";
        const long number = line.size() > 10 ? std::atol(line.substr(0, 10).c_str()) : 0;
        ASSERT_TRUE(number >= 1 && number <= static_cast<long>(written.size()))
            << "not a line of the writer's: " << line;
        ASSERT_TRUE(same_bytes(written[static_cast<std::size_t>(number - 1)], line))
            << "line " << number;
        ASSERT_GT(number, last) << "line " << number << " shown after line " << last;
        last = number;
        ++shown_lines[file_of(number)];
    }
    long shown_files = 0;
    for (std::size_t k = 0; k < firsts.size(); ++k) {
        const long lines = (k + 1 < firsts.size() ? firsts[k + 1] : w.said.lines + 1) - firsts[k];
        EXPECT_TRUE(shown_lines[k] == 0 || shown_lines[k] == lines)
            << "file " << k + 1 << " of " << firsts.size() << ": " << shown_lines[k] << " of its "
            << lines << " lines shown";
        shown_files += shown_lines[k] > 0;
    }
    EXPECT_GT(shown_lines.front(), 0) << "the first file not shown";
    EXPECT_GT(shown_lines.back(), 0) << "the last file not shown";
    const long not_shown = static_cast<long>(firsts.size()) - shown_files;

    // Standard error: a new-file notice for each file shown after the
    // first, and the loss notices, whose counts add up to at least one
    // and to no more than the files not shown.
    const std::string new_file = text(support::message(ferrik::text::new_file_notice, {log}));
    const std::string lost = text(support::message(ferrik::text::lost_files_notice, {log, "\x01"}));
    const std::string lost_head = lost.substr(0, lost.find('\x01'));
    const std::string lost_tail = lost.substr(lost.find('\x01') + 1);
    long new_file_lines = 0, lost_notices = 0, lost_files = 0;
    std::istringstream err(r.err);
    for (std::string line; std::getline(err, line);) {
        line += "\n";
        if (line == new_file) {
            ++new_file_lines;
            continue;
        }
        std::string count;
        if (line.size() > lost_head.size() + lost_tail.size() && line.starts_with(lost_head) &&
            line.ends_with(lost_tail))
            count = line.substr(lost_head.size(), line.size() - lost_head.size() - lost_tail.size());
        ASSERT_TRUE(!count.empty() && std::all_of(count.begin(), count.end(), [](char ch) {
            return ch >= '0' && ch <= '9';
        })) << "neither a new-file notice nor a loss notice: " << line;
        ++lost_notices;
        lost_files += std::stol(count);
    }
    std::printf("burst: %zu files written, %ld shown; %ld loss notices for %ld files\n",
                firsts.size(), shown_files, lost_notices, lost_files);
    EXPECT_EQ(new_file_lines, shown_files - 1);
    if (under_wine()) {
        // The Windows build queues identities, 1024 of them, whatever the
        // descriptor limit: none is lost to a full queue.  Under Wine a poll
        // that finds a hundred queued files again by their IDs takes longer
        // than a tenth of a second, so files that stood under the name only
        // between two polls are not seen, as the manual page says.
        EXPECT_EQ(lost_files, 0);
        return;
    }
    EXPECT_GE(not_shown, 1) << "ferrik queued every file of the burst: no burst beyond the queue";
    EXPECT_GE(lost_files, 1) << not_shown << " files not shown and no loss announced";
    EXPECT_LE(lost_files, not_shown) << "more files announced as lost than were not shown";
}

// Ends, with SIGKILL, the process whose id a test's command wrote to
// `pid_file`, if it still runs: a ferrik started in a terminal, which the
// test cannot reach otherwise.
class EndsProcessOf {
public:
    explicit EndsProcessOf(std::string pid_file) : pid_file_(std::move(pid_file)) {}
    ~EndsProcessOf()
    {
        std::ifstream in(pid_file_);
        pid_t pid = 0;
        if (in >> pid && pid > 1 && kill(pid, 0) == 0)
            kill(pid, SIGKILL);
    }
private:
    std::string pid_file_;
};

// A terminal stopped with Ctrl-S (stty ixon) while the log rotates: ferrik's
// writes wait until Ctrl-Q, and then every line is shown once, in order,
// each new file announced.  What the pane's programs write is copied to a
// file (tmux pipe-pane), the terminal's CR LF line ends and all.
TEST(FollowStall, TerminalStoppedWithCtrlSWhileTheLogRotates)
{
    if (under_wine())
        GTEST_SKIP() << "Wine's console redraws the terminal with escape sequences of its own, so "
                        "the pane's bytes are not ferrik's; the stalled pipes show the Windows "
                        "build's follower";
    if (access("/usr/bin/tmux", X_OK) != 0)
        FAIL() << "this test needs tmux: apt-get install tmux";
    Tmux term;
    ASSERT_TRUE(term.ok()) << "tmux did not start a shell";
    TempDir dir;
    const std::string log = dir.write("app.log", "");
    const std::string pane = dir.path("pane");
    const std::string pid_file = dir.path("pid");
    EndsProcessOf ends(pid_file);   // before the terminal ends: ferrik ends first
    ASSERT_TRUE(term.copy_output_to(pane));
    const std::string record_pid = "echo $$ > " + quoted(pid_file) + " && exec \"$0\" \"$@\"";
    term.type("stty ixon && sh -c " + quoted(record_pid) + " " + ferrik_line({"-f", "+0", log}));
    const std::string banner_line = banner.substr(0, banner.size() - 1) + "\r\n";
    auto pane_has = [&](const std::string& s, seconds deadline) {
        auto end = std::chrono::steady_clock::now() + deadline;
        while (support::read_file(pane).find(s) == std::string::npos) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for(milliseconds(100));
        }
        return true;
    };
    ASSERT_TRUE(pane_has(banner_line, seconds(30))) << "no banner; screen:\n" << term.screen();
    term.key("C-s");
    Process writer(rename_writer(dir, "8", "100000", "2", "0", "100"));
    ASSERT_TRUE(writer.end_unread(seconds(60))) << "the writer did not end";
    Written w = writer_end(writer, dir);
    ASSERT_GE(w.said.files, 4) << "the writer rotated too seldom to tell anything";
    term.key("C-q");
    const std::string last_line = w.last_line.substr(0, w.last_line.size() - 1) + "\r\n";
    const bool all_shown = pane_has(last_line, seconds(60));
    term.key("C-c");
    // What ferrik wrote: from its banner to its last line, the terminal's
    // CR LF made LF again; the notices on standard error are among the lines.
    std::string shown = support::read_file(pane);
    std::size_t from = shown.find(banner_line);
    ASSERT_NE(from, std::string::npos);
    shown.erase(0, from + banner_line.size());
    if (all_shown)
        shown.erase(shown.find(last_line) + last_line.size());
    shown.erase(std::remove(shown.begin(), shown.end(), '\r'), shown.end());
    const std::string notice = support::message(ferrik::text::new_file_notice, {log});
    std::string lines, notices;
    std::istringstream in(shown);
    for (std::string line; std::getline(in, line);)
        (line + "\n" == notice ? notices : lines) += line + "\n";
    EXPECT_TRUE(same_bytes(w.record, lines)) << w.said.files << " files, " << w.said.lines
                                             << " lines written";
    std::string expected_notices;
    for (long i = 1; i < w.said.files; ++i)
        expected_notices += notice;
    EXPECT_EQ(notices, expected_notices);
}

}  // namespace
