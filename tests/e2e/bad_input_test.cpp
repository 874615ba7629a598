// Inputs that could break the program, end to end: odd offsets and names,
// files that change under a follower, and output that cannot be written.
// Every run must end with the documented output and exit code; under -f,
// where waiting is by design, what arrives is checked within a deadline and
// the process is then ended.
#include <climits>
#include <cstdlib>
#include <csignal>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/support/process.h"
#include "tests/support/expected.h"
#include "tests/support/support.h"

using namespace e2e;
using namespace std::string_literals;

namespace {

using support::PrintTo;

const std::string banner = text(expected::banner);
const std::string usage = text(expected::usage);

namespace texts = ferrik::text;
using support::expect_shown;
using support::utf16_view;
using support::pattern;

struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string out;   // after the banner
    int exit_code;
};

void expect_cases(const std::vector<Case>& cases)
{
    for (const Case& c : cases)
        support::expect_run(c.name, c.args, banner + c.out, c.exit_code);
}

// A line of the program's own: one of its texts with its fills, in the
// build's line ends.
std::string said(std::string_view format, std::initializer_list<std::string_view> fills = {})
{
    return text(support::message(format, fills));
}

const std::string content = pattern(1000);

// "f" is `content`, in the test's own directory.
const Case offsets[] = {
    {"largest offset forward: past the end, so the last 400", {"+4294967295", "f"},
     content.substr(600), 0},
    {"largest offset back: the whole file", {"-4294967295", "f"}, content, 0},
    {"ten digits with leading zeros", {"-0000000010", "f"}, content.substr(990), 0},
    {"ten digits above the largest", {"+9999999999", "f"}, said(texts::offset_too_big) + usage,
     255},
    {"ten digits just above the largest, back", {"f", "-4294967296"},
     said(texts::offset_too_big) + usage, 255},
    {"eleven digits", {"+12345678901", "f"},
     said(texts::invalid_number_plus, {"12345678901"}) + usage, 255},
    {"eleven zeros", {"-00000000000", "f"},
     said(texts::invalid_number_minus, {"00000000000"}) + usage, 255},
    {"plus and letters", {"+abc", "f"}, said(texts::invalid_option_plus, {"a"}) + usage, 255},
    {"minus and letters", {"-abc", "f"}, said(texts::invalid_option_minus, {"abc"}) + usage,
     255},
    // Wine hands on an argument byte that is not UTF-8 as '?'.
    {"plus and a high byte", {"+\xe9", "f"},
     said(texts::invalid_option_plus, {under_wine() ? "?" : "\xe9"}) + usage, 255},
};

class Offsets : public testing::TestWithParam<Case> {};

TEST_P(Offsets, AtAndPastTheLimits)
{
    const Case& c = GetParam();
    TempDir dir;
    dir.write("f", content);
    support::InDirectory here(dir.path(""));
    support::expect_run(c.name, c.args, banner + c.out, c.exit_code);
}

INSTANTIATE_TEST_SUITE_P(BadInput, Offsets, testing::ValuesIn(offsets), support::CaseName());

TEST(BadInput, FileNames)
{
    TempDir dir;
    support::InDirectory here(dir.path(""));
    const std::string longest = std::string(251, 'l') + ".log";   // 255, the filesystem's limit
    ASSERT_EQ(longest.size(), 255u);
    dir.write(longest, "longest name\n");
    ASSERT_EQ(mkdir("d", 0755), 0);
    const std::string path_256 = "d/" + std::string(254, 'n');
    dir.write(path_256, "path of 256\n");
    // Where a name cut to 255 characters would lead.
    dir.write(path_256.substr(0, 255), "cut name\n");
    // Longer than MAX_PATH, which the Windows build opens through "\\?\".
    const std::string long_dir(150, 'a');
    ASSERT_EQ(mkdir(long_dir.c_str(), 0755), 0);
    const std::string path_300 = long_dir + "/" + std::string(145, 'b') + ".log";
    ASSERT_EQ(path_300.size(), 300u);
    dir.write(path_300, "path of 300\n");
    const std::string not_utf8 = "bad-\xff\xfe-\xc3(-\x80.log";
    dir.write(not_utf8, "not UTF-8\n");
    dir.write("my app log.txt", "spaces\n");
    dir.write(".env", "hidden file\n");
    dir.write("d/.profile", "hidden file in d\n");
    const std::string too_long = said(texts::name_too_long) + usage;
    const bool windows = under_wine();
    std::vector<Case> cases = {
        {"name of 255 characters", {longest}, "longest name\n", 0},
        {"name one past the limit", {std::string(longest_name() + 1, 'x')}, too_long, 255},
        {"name of 4200 bytes", {std::string(4200, 'x')}, too_long, 255},
        {"name with spaces in one argument", {"my app log.txt"}, "spaces\n", 0},
        {"missing name with spaces", {"no such log.txt"}, said(texts::no_such_file, {"no such log.txt"}),
         255},
        {"path of 256 characters to a real file", {path_256}, "path of 256\n", 0},
        {"relative path of 300 characters", {path_300}, "path of 300\n", 0},
        {"absolute path of 300 characters and more", {dir.path(path_300)}, "path of 300\n", 0},
        {"hidden file", {".env"}, "hidden file\n", 0},
        {"hidden file in a directory", {windows ? "d\\.profile" : "d/.profile"},
         "hidden file in d\n", 0},
        {"hidden file after a way round", {"./d/../.env"}, "hidden file\n", 0},
    };
    if (windows) {
        // A name that has the prefix already is used as it is.
        std::string prefixed = "\\\\?\\Z:" + dir.path(path_300);
        for (char& c : prefixed)
            c = c == '/' ? '\\' : c;
        cases.push_back({"absolute path with \\\\?\\", {prefixed}, "path of 300\n", 0});
        // A drive, and a backslash as a separator, are Windows' syntax.
        const std::string not_specified = said(texts::name_not_specified) + usage;
        cases.push_back({"a name ending in a backslash", {"x\\"}, not_specified, 255});
        cases.push_back({"a bare drive", {"C:"}, not_specified, 255});
    } else {
        // A Windows program is handed its arguments in its code page: Wine
        // cannot pass bytes that are not UTF-8 through to it unchanged.
        cases.push_back({"name that is not UTF-8", {not_utf8}, "not UTF-8\n", 0});
        // A colon and a backslash are ordinary characters of a POSIX name.
        dir.write("a:", "a colon\n");
        dir.write("x\\", "a backslash\n");
        cases.push_back({"a name ending in a colon", {"a:"}, "a colon\n", 0});
        cases.push_back({"a name ending in a backslash", {"x\\"}, "a backslash\n", 0});
        cases.push_back({"a missing name that looks like a drive", {"C:"},
                         said(texts::no_such_file, {"C:"}), 255});
    }
    expect_cases(cases);
}

const std::string bin = pattern(70001);   // odd, several reads

// What -u shows of `bytes` from `position` in the C locale, or into a pipe
// from the Windows build, which writes the ANSI code page (1252 in the
// Wine leg).
std::string text_view(const std::string& bytes, std::uint64_t position = 0)
{
    return under_wine() ? support::utf16_view_1252(bytes, position) : utf16_view(bytes, position);
}

// "bin" is `bin`, and "empty" an empty file, in the test's own directory.
const Case contents[] = {
    {"binary file, whole", {"+0", "bin"}, bin, 0},
    {"binary file as UTF-16: one byte per unit, the odd byte left", {"-u", "+0", "bin"},
     text_view(bin), 0},
    {"binary file as UTF-16 from an odd offset", {"-u", "+7", "bin"},
     text_view(bin.substr(6), 6), 0},
    {"empty file", {"empty"}, "", 0},
    {"empty file as UTF-16", {"-u", "+0", "empty"}, "", 0},
};

class FileContents : public testing::TestWithParam<Case> {};

TEST_P(FileContents, AreShownAsTheyAre)
{
    const Case& c = GetParam();
    // One byte per unit is the C locale's form (and the Windows build's into
    // a pipe in a single-byte code page, whose Wine needs its own locale
    // kept).
    EnvSetting locale("LC_ALL", under_wine() ? std::getenv("LC_ALL") : "C");
    TempDir dir;
    dir.write("bin", bin);
    dir.write("empty", "");
    support::InDirectory here(dir.path(""));
    support::expect_run(c.name, c.args, banner + c.out, c.exit_code);
}

INSTANTIATE_TEST_SUITE_P(BadInput, FileContents, testing::ValuesIn(contents), support::CaseName());

// Files of the system whose reported size is not their length: /proc
// reports 0, /sys reports 4096 and holds a few bytes.  Each is shown as
// reading it gives it.
TEST(BadInput, SystemFilesWhoseSizeIsNotTheirLength)
{
    if (under_wine())
        GTEST_SKIP() << "POSIX files";
    struct File {
        const char* path;
        std::vector<std::string> flags;
    };
    const File files[] = {
        {"/sys/class/net/lo/mtu", {}},
        {"/sys/class/net/lo/mtu", {"+0"}},
        {"/sys/class/net/lo/mtu", {"-3"}},
        {"/proc/version", {"-10"}},
    };
    for (const File& k : files) {
        std::ifstream in(k.path, std::ios::binary);
        if (!in)
            continue;
        std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::string shown = content;
        if (k.flags.size() == 1 && k.flags[0][0] == '-')
            shown = content.substr(content.size() - std::stoul(k.flags[0].substr(1)));
        std::vector<std::string> args = k.flags;
        args.push_back(k.path);
        support::expect_run(k.path, args, banner + shown, 0);
    }
}

// Empty when following starts; written, truncated to 0 and, once a poll has
// seen it empty, written again.
TEST(BadInput, EmptyFileFollowedShowsWhatArrives)
{
    TempDir dir;
    const std::string f = dir.write("empty", "");
    Process p({"-f", f});
    expect_shown(p, banner, "the banner alone");
    append(f, "first\n");
    expect_shown(p, banner + "first\n", "after an append");
    truncate_to(f, 0);
    usleep(longer_than_a_poll_us);
    append(f, "second, longer\n");
    expect_shown(p, banner + "first\nsecond, longer\n", "after the second write");
}

TEST(BadInput, FileDeletedWhileFollowedIsStillFollowed)
{
    if (under_wine())
        GTEST_SKIP() << "the Windows build holds nothing between polls: a deleted file is "
                        "finished (FollowName/Rotation, what the deleted file got is gone)";
    TempDir dir;
    const std::string f = dir.write("app.log", "before\n");
    int writer = open(f.c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(writer, 0);
    Process p({"-f", f});
    expect_shown(p, banner + "before\n", "initial display");
    ASSERT_EQ(unlink(f.c_str()), 0);
    ASSERT_EQ(write(writer, "after delete\n", 13), 13);
    expect_shown(p, banner + "before\nafter delete\n", "after the delete");
    ASSERT_EQ(write(writer, "and more\n", 9), 9);
    expect_shown(p, banner + "before\nafter delete\nand more\n", "a second append");
    close(writer);
    Result r = p.finish();
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.signal, SIGTERM) << "ended another way: exit code " << r.exit_code;
}

TEST(BadInput, FileRenamedWhileFollowedIsFinishedBeforeANewOne)
{
    TempDir dir;
    const std::string f = dir.write("app.log", "before\n");
    const std::string moved = dir.path("app.log.1");
    Process p({"-f", f});
    expect_shown(p, banner + "before\n", "initial display");
    ASSERT_EQ(rename(f.c_str(), moved.c_str()), 0);
    append(moved, "after rename\n");
    expect_shown(p, banner + "before\nafter rename\n", "after the rename");
    // A new file under the old name takes over once the old one has been
    // quiet for a poll; what the old one got first is still shown.
    dir.write("app.log", "new file under the old name\n");
    append(moved, "still the old one\n");
    expect_shown(p, banner + "before\nafter rename\nstill the old one\nnew file under the old name\n",
                 "after a new file");
    Result r = p.finish();
    EXPECT_EQ(r.err, said(texts::new_file_notice, {f}));
}

// Run as a user who lacks the permission: as root, through setpriv as
// nobody, with a copy of the program that nobody may run.
TEST(BadInput, UnreadableFileIsReportedAsSuch)
{
    if (under_wine())
        GTEST_SKIP() << "Wine keeps its prefix for the user who made it";
    TempDir dir;
    ASSERT_EQ(chmod(dir.path("").c_str(), 0755), 0);
    const std::string f = dir.write("secret", "hidden\n");
    ASSERT_EQ(chmod(f.c_str(), 0), 0);
    std::vector<std::string> command{ferrik_command().back()};
    if (geteuid() == 0) {
        const std::string copy = dir.path("ferrik");
        ASSERT_EQ(std::system(("cp '" + command[0] + "' '" + copy + "'").c_str()), 0);
        command = {"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", copy};
    }
    command.push_back(f);
    Process p(Helper{command});
    Result r = p.wait();
    EXPECT_EQ(r.exit_code, 255);
    EXPECT_TRUE(support::same_bytes(banner + support::message(texts::permission_denied, {f}), r.out));
}

// Output that fails, with -f too: the run must end, not wait with nowhere
// to write.  (Without -f: Display.OutputErrorsAreReportedOnStandardError.)
struct OutputCase {
    const char* name;
    std::vector<std::string> args;   // "f" and "empty" are files of the test's own
    bool closed;                     // standard output closed; else it is /dev/full
    const char* err;
};

const OutputCase failing_outputs[] = {
    {"-f to /dev/full", {"-f", "f"}, false, "No space left on device"},
    {"-f on an empty file to /dev/full", {"-f", "empty"}, false, "No space left on device"},
    {"command-line error to /dev/full", {"-f"}, false, "No space left on device"},
    {"-f with standard output closed", {"-f", "f"}, true, "Bad file descriptor"},
    {"-f on an empty file with standard output closed", {"-f", "empty"}, true,
     "Bad file descriptor"},
};

class OutputThatFails : public testing::TestWithParam<OutputCase> {};

TEST_P(OutputThatFails, EndsAFollowRun)
{
    const OutputCase& c = GetParam();
    TempDir dir;
    dir.write("f", pattern(5000));
    dir.write("empty", "");
    support::InDirectory here(dir.path(""));
    Process p(c.args, {}, c.closed ? nullptr : "/dev/full", c.closed);
    Result r = p.wait();
    // The system's own wording of the error: Wine's in the Windows build.
    const char* error = !under_wine() ? c.err : c.closed ? "Invalid handle" : "Disk full";
    EXPECT_EQ(r.exit_code, 255);
    EXPECT_EQ(r.err, said(texts::output_failure, {error}));
}

INSTANTIATE_TEST_SUITE_P(BadInput, OutputThatFails, testing::ValuesIn(failing_outputs),
                         support::CaseName());

// A write that takes only part of what it is given has not failed yet, and
// has not succeeded either: the rest is written, and when that fails the
// run ends with the error.  A file-size limit of 4 KiB (with SIGXFSZ
// ignored, so that the write fails instead of killing the program) cuts
// the first write of the output short.
TEST(BadInput, OutputCutShortByAFileSizeLimit)
{
    TempDir dir;
    std::string text_of_20k;
    for (int i = 0; text_of_20k.size() < 20000; ++i)
        text_of_20k += "line " + std::to_string(i) + "\n";
    const std::string f = dir.write("u16.txt", support::wide(text_of_20k));
    std::string shown;
    Result r = run_into_file(limited_to_4_kib, dir.path("out"), {"-u", "+0", f}, &shown);
    EXPECT_EQ(r.exit_code, 255);
    // The system's words for it: Wine's in the Windows build.
    EXPECT_EQ(r.err, said(texts::output_failure,
                          {under_wine() ? "General failure" : "File too large"}));
    EXPECT_EQ(shown.size(), 4096u);
    EXPECT_TRUE(support::same_bytes((banner + text_of_20k).substr(0, shown.size()), shown));
}

}  // namespace
