// Follow mode by name, end to end: a writer process rotates the followed log
// by rename or delete while ferrik follows it into a real pipe, and the shown
// bytes must be exactly the ones written, each once, in order.  And a
// follower whose reader has gone must end although nothing is written.
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/support/expected.h"
#include "tests/support/process.h"
#include "tests/support/support.h"
#include "tests/support/writer.h"

using namespace e2e;
using support::same_bytes;
using namespace std::string_literals;

namespace {

using support::PrintTo;

const std::string banner = text(expected::banner);

// One step of a case: a command for the writer, or ("show", BYTES) to wait
// until ferrik has shown exactly the banner and BYTES.  Names are relative
// to the case's directory.
struct Step {
    std::string verb, first, second = "";
};

// The POSIX build keeps a followed file open, so it reads what a deleted
// file still gets; the Windows build holds nothing between polls, and a
// deleted file is finished at the poll that no longer finds it.
enum class Build { both, posix, windows };

struct RotationCase {
    const char* name;
    std::vector<std::string> flags;
    std::string first;          // the log's content when ferrik starts
    std::vector<Step> steps;
    int notices;                // "a new file has this name" lines expected
    Build build = Build::both;  // the builds whose behaviour it shows
};

const RotationCase rotation_cases[] = {
    {"rename and create, the old file written after the rename",
     {}, "first\n",
     {{"show", "first\n"},
      {"rename", "app.log", "app.log.1"},
      {"create", "app.log"},
      {"write", "late to the old file\\n"},
      {"show", "first\nlate to the old file\n"},
      {"write", "later still\\n"},
      {"open", "app.log"},
      {"write", "new\\n"},
      {"show", "first\nlate to the old file\nlater still\nnew\n"},
      {"write", "more\\r\\n\\0"},
      {"show", "first\nlate to the old file\nlater still\nnew\nmore\r\n\0"s}},
     1},
    {"delete and create",
     {}, "first\n",
     {{"show", "first\n"},
      {"delete", "app.log"},
      {"write", "late to the deleted file\\n"},
      {"show", "first\nlate to the deleted file\n"},
      {"open", "app.log"},
      {"write", "new\\n"},
      {"show", "first\nlate to the deleted file\nnew\n"}},
     1, Build::posix},
    {"delete and create: what the deleted file got is gone with it",
     {}, "first\n",
     {{"show", "first\n"},
      {"delete", "app.log"},
      {"write", "late to the deleted file\\n"},
      // Made while the writer still holds the deleted file, so that the
      // new file cannot take its inode number, which is its file ID under
      // Wine.
      {"create", "app.log"},
      {"open", "app.log"},
      {"write", "new\\n"},
      {"show", "first\nnew\n"}},
     1, Build::windows},
    {"renamed away with no new file: still followed",
     {}, "first\n",
     {{"show", "first\n"},
      {"rename", "app.log", "app.log.1"},
      {"write", "a\\n"},
      {"show", "first\na\n"},
      {"write", "b\\n"},
      {"show", "first\na\nb\n"}},
     0},
    {"deleted with no new file, written through the open descriptor",
     {}, "first\n",
     {{"show", "first\n"},
      {"delete", "app.log"},
      {"write", "a\\n"},
      {"show", "first\na\n"},
      {"write", "b\\n"},
      {"show", "first\na\nb\n"}},
     0, Build::posix},
    {"a directory under the name for a while, then a file",
     {}, "first\n",
     {{"show", "first\n"},
      {"rename", "app.log", "app.log.1"},
      {"mkdir", "app.log"},
      {"write", "a\\n"},
      {"show", "first\na\n"},
      {"write", "b\\n"},
      {"show", "first\na\nb\n"},
      {"rmdir", "app.log"},
      {"open", "app.log"},
      {"write", "new\\n"},
      {"show", "first\na\nb\nnew\n"}},
     1},
    {"-u: rename and create, each file starting with the mark",
     {"-u"}, "\xff\xfeo\0l\0d\0"s,
     {{"show", "old"},
      {"rename", "app.log", "app.log.1"},
      {"open", "app.log"},
      {"write", "\\xff\\xfen\\0e\\0w\\0"},
      {"show", "oldnew"},
      {"write", "!\\0"},
      {"show", "oldnew!"}},
     1},
};

std::vector<std::string> posix_writer()
{
    return {"python3", FERRIK_POSIX_WRITER};
}

class Rotation : public testing::TestWithParam<RotationCase> {};

TEST_P(Rotation, ByAWriterProcess)
{
    const RotationCase& c = GetParam();
    if (c.build != Build::both && (c.build == Build::windows) != under_wine())
        GTEST_SKIP() << "shows the other build's behaviour";
    TempDir dir;
    const std::string log = dir.path("app.log");
    Writer w(posix_writer());
    ASSERT_EQ(w.ask({"open", log}), "ok");
    append(log, c.first);
    std::vector<std::string> args{"-f", "+0"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    args.push_back(log);
    Process p(args);
    for (const Step& s : c.steps) {
        if (s.verb == "show") {
            const std::string expected = banner + s.first;
            p.read_until([&](const std::string& out) { return out.size() >= expected.size(); });
            ASSERT_TRUE(same_bytes(expected, p.out())) << "at the step showing "
                                                       << s.first.size() << " bytes";
            continue;
        }
        std::vector<std::string> fields{s.verb};
        bool names = s.verb != "write";
        if (!s.first.empty())
            fields.push_back(names ? dir.path(s.first) : s.first);
        if (!s.second.empty())
            fields.push_back(dir.path(s.second));
        ASSERT_EQ(w.ask(fields), "ok") << s.verb << " " << s.first;
    }
    Result r = p.finish();
    std::string notices;
    for (int i = 0; i < c.notices; ++i)
        notices += text(support::message(ferrik::text::new_file_notice, {log}));
    EXPECT_EQ(r.err, notices);
    EXPECT_EQ(r.signal, SIGTERM) << "ended another way: exit code " << r.exit_code;
}

INSTANTIATE_TEST_SUITE_P(FollowName, Rotation, testing::ValuesIn(rotation_cases),
                         support::CaseName());

// Once each file has been shown, the log is deleted and made again 50 ms
// later, eight times, eight lines each: every line is shown once, in order,
// each file after a notice.  (A file that stood under the name only between
// two polls would not be seen: that is what polling by name cannot see.)
// The writer still holds the deleted file when it makes the new one, so
// that the new file cannot take its inode number, which is its file ID
// under Wine; Wine gives no creation time that would tell the two apart
// (it reports the modification time), where Windows does.
TEST(FollowName, ALogDeletedAndMadeAgainEverySecond)
{
    TempDir dir;
    const std::string log = dir.path("app.log");
    Writer w(posix_writer());
    ASSERT_EQ(w.ask({"open", log}), "ok");
    std::string lines;
    auto write_lines = [&](int file) {
        for (int i = 0; i < 8; ++i) {
            std::string line = "file " + std::to_string(file) + " line " + std::to_string(i);
            ASSERT_EQ(w.ask({"write", line + "\\n"}), "ok");
            lines += line + "\n";
        }
    };
    write_lines(0);
    Process p({"-f", "+0", log});
    support::expect_shown(p, banner + lines, "the first file");
    for (int file = 1; file <= 8; ++file) {
        // The next file comes once this one has been seen, however late
        // the polls run on a busy machine.
        if (file > 1)
            support::expect_shown(p, banner + lines, "file " + std::to_string(file - 1));
        ASSERT_EQ(w.ask({"delete", log}), "ok");
        usleep(50000);
        ASSERT_EQ(w.ask({"create", log}), "ok");
        ASSERT_EQ(w.ask({"open", log}), "ok");
        write_lines(file);
    }
    support::expect_shown(p, banner + lines, "after eight files");
    Result r = p.finish();
    std::string notices;
    for (int i = 0; i < 8; ++i)
        notices += text(support::message(ferrik::text::new_file_notice, {log}));
    EXPECT_EQ(r.err, notices);
}

// `ferrik -f QUIET | head -c 1`: head ends after the first byte, and ferrik
// must end too, although the file never changes and so nothing is written
// that would find the pipe closed.
TEST(FollowName, EndsWhenTheReaderHasGoneWhileTheFileIsQuiet)
{
    if (under_wine())
        GTEST_SKIP() << "Wine cannot tell that a pipe made outside it has lost its reader";
    TempDir dir;
    const std::string f = dir.write("quiet.log", "quiet\n");
    std::string command;
    for (const std::string& part : ferrik_command())
        command += "'" + part + "' ";
    command += "-f '" + f + "' | head -c 1; echo \" ${PIPESTATUS[0]}\"";
    Process p(Helper{{"bash", "-c", command}});
    Result r = p.wait();
    EXPECT_EQ(r.out, "f 141\n") << "the first byte of the banner, then ferrik's end by SIGPIPE";
    EXPECT_EQ(r.err, "");
}

// Files under /proc report a size of 0 but deliver bytes.  ferrik reads
// such a file through once to find its length, and in follow mode shows it
// once.  /proc/version stays the same from one read to the next.  The
// Windows build takes the size a file reports (Windows has no such files),
// so these run against the POSIX build only.
std::string proc_version()
{
    std::ifstream in("/proc/version", std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

const std::string version = proc_version();

struct ProcCase {
    const char* name;
    std::vector<std::string> args;
    std::string shown;
};

const ProcCase proc_cases[] = {
    {"the last 50 bytes", {"-50", "/proc/version"},
     version.size() > 50 ? version.substr(version.size() - 50) : ""},
    {"from byte 10", {"+10", "/proc/version"}, version.size() > 10 ? version.substr(10) : ""},
    {"the whole file", {"+0", "/proc/version"}, version},
};

class ProcFiles : public testing::TestWithParam<ProcCase> {};

TEST_P(ProcFiles, AreMeasuredByReading)
{
    const ProcCase& c = GetParam();
    if (under_wine())
        GTEST_SKIP() << "the Windows build takes the size a file reports";
    ASSERT_GT(version.size(), 50u);
    Result r = run(c.args);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_TRUE(same_bytes(banner + c.shown, r.out));
}

INSTANTIATE_TEST_SUITE_P(FollowName, ProcFiles, testing::ValuesIn(proc_cases), support::CaseName());

TEST(FollowName, AProcFileFollowedIsShownOnce)
{
    if (under_wine())
        GTEST_SKIP() << "the Windows build takes the size a file reports";
    ASSERT_GT(version.size(), 50u);
    Process p({"-f", "-b", "+0", "/proc/version"});
    const std::string once = banner + version;
    p.read_until([&](const std::string& out) { return out.size() >= once.size(); });
    EXPECT_TRUE(same_bytes(once, p.out()));
    // Three polls' time for a second showing that must not come.
    EXPECT_FALSE(p.read_until([&](const std::string& out) { return out.size() > once.size(); },
                              std::chrono::milliseconds(3500)))
        << "shown again";
    Result r = p.finish();
    EXPECT_EQ(r.err, "");
}

}  // namespace
