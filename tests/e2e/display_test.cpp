// The built program, run as a user runs it.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/support/process.h"
#include "tests/support/expected.h"
#include "tests/support/support.h"

using namespace e2e;
using namespace std::string_literals;
using namespace std::string_view_literals;

namespace {

using support::PrintTo;

const std::string banner = text(expected::banner);
const std::string usage = text(expected::usage);

namespace texts = ferrik::text;
using support::every_byte;
using support::message;
using support::expect_run;

struct CommandLineError {
    const char* name;
    std::vector<std::string> args;   // "f" is a file of the test's own
    std::string message;
};

const CommandLineError command_line_errors[] = {
    {"no arguments", {}, message(texts::no_name)},
    {"lone minus", {"-", "f"}, message(texts::lone_minus)},
    {"lone plus", {"+", "f"}, message(texts::invalid_option_plus, {"\0"sv})},
    {"offset too big", {"+4294967296", "f"}, message(texts::offset_too_big)},
    {"name too long", {std::string(longest_name() + 1, 'n')}, message(texts::name_too_long)},
    {"two names", {"f", "f"}, message(texts::duplicate_name)},
    {"-h is no request for help", {"-h"}, message(texts::invalid_option_minus, {"h"})},
    {"-? is no request for help", {"-?", "f"}, message(texts::invalid_option_minus, {"?"})},
};

class CommandLineErrors : public testing::TestWithParam<CommandLineError> {};

TEST_P(CommandLineErrors, PrintTheMessageAndTheUsage)
{
    const CommandLineError& c = GetParam();
    TempDir dir;
    dir.write("f", "x");
    support::InDirectory here(dir.path(""));
    expect_run(c.name, c.args, banner + text(c.message) + usage, 255);
}

INSTANTIATE_TEST_SUITE_P(Display, CommandLineErrors, testing::ValuesIn(command_line_errors),
                         support::CaseName());

// --help, and /? in the Windows build (where no name can hold a '?'), show
// the banner and the usage text and end with 0.
TEST(Display, HelpOnStandardOutput)
{
    TempDir dir;
    dir.write("f", "x");
    support::InDirectory here(dir.path(""));
    expect_run("--help", {"--help"}, banner + usage, 0);
    expect_run("--help after a file and a flag", {"f", "-f", "--help"}, banner + usage, 0);
    if (under_wine())
        expect_run("/?", {"/?"}, banner + usage, 0);
}

// "missing", "dangling", "sub", "fifo" and "socket" are in the test's own
// directory.
struct Unshowable {
    const char* name;   // of the case
    std::string file;
    const char* reason;
};

const Unshowable unshowable[] = {
    {"missing", "missing", texts::no_such_file},
    {"dangling link", "dangling", texts::no_such_file},
    {"directory", "sub", texts::is_a_directory},
    {"fifo", "fifo", texts::not_regular},
    {"socket", "socket", texts::not_regular},
    {"dev null", "/dev/null", texts::not_regular},
    {"dev zero", "/dev/zero", texts::not_regular},
    // The null device of the Windows build, and a missing name here.
    {"NUL", "NUL", under_wine() ? texts::not_regular : texts::no_such_file},
};

class FilesThatCannotBeShown : public testing::TestWithParam<Unshowable> {};

TEST_P(FilesThatCannotBeShown, EndTheRun)
{
    const Unshowable& c = GetParam();
    TempDir dir;
    support::InDirectory here(dir.path(""));
    ASSERT_EQ(mkfifo("fifo", 0644), 0);
    ASSERT_EQ(mkdir("sub", 0755), 0);
    ASSERT_EQ(symlink("nowhere", "dangling"), 0);
    int sock = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, "socket", sizeof "socket");
    ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(sock, 1), 0);
    // With -f as well: a file that cannot be shown ends the run at once.
    for (bool follow : {false, true}) {
        std::vector<std::string> args{c.file};
        if (follow)
            args.insert(args.begin(), "-f");
        expect_run(c.file + (follow ? " with -f" : ""), args,
                   banner + text(message(c.reason, {c.file})), 255);
    }
    close(sock);
}

INSTANTIATE_TEST_SUITE_P(Display, FilesThatCannotBeShown, testing::ValuesIn(unshowable),
                         support::CaseName());

// A name arrives as the user typed it.  The Windows build converts it from
// the ANSI code page (1252 in the Wine leg), in which the euro sign is the
// byte 80: widened byte by byte it would become U+0080 and miss the file.
struct TypedName {
    const char* name;   // of the case
    const char* file;
};

const TypedName typed_names[] = {
    {"a blank in the name", "two words.log"},
    {"a directory with a blank", "a dir/x.log"},
    {"the euro sign", "€uro.log"},
    {"accented letters", "café naïve.log"},
};

class NamesAreTakenAsTyped : public testing::TestWithParam<TypedName> {};

TEST_P(NamesAreTakenAsTyped, AndTheFileShown)
{
    const TypedName& c = GetParam();
    TempDir dir;
    ASSERT_EQ(mkdir(dir.path("a dir").c_str(), 0755), 0);
    const std::string content = "content of "s + c.file + "\n";
    expect_run(c.name, {"+0", dir.write(c.file, content)}, banner + content, 0);
}

INSTANTIATE_TEST_SUITE_P(Display, NamesAreTakenAsTyped, testing::ValuesIn(typed_names),
                         support::CaseName());

// An argument that starts with a double quote: on POSIX the quote is part
// of the name, and a file named "a".log must never be taken for one named
// a.  The Windows build takes such an argument (an escaped quote, which the
// command line keeps) up to the next quote; a lone quote or an empty pair is
// ignored.
TEST(Display, ArgumentsThatStartWithAQuote)
{
    TempDir dir;
    dir.write("a", "plain a\n");
    dir.write("a.log", "a.log\n");
    support::InDirectory here(dir.path(""));
    std::vector<std::tuple<std::string, std::vector<std::string>, std::string, int>> cases;
    if (under_wine()) {
        cases = {
            {"taken up to the next quote", {"\"a.log\"x"}, "a.log\n", 0},
            {"taken to the end", {"\"a.log"}, "a.log\n", 0},
            {"an empty pair is ignored", {"\"\"", "a.log"}, "a.log\n", 0},
            {"a lone quote is ignored", {"\"", "a.log"}, "a.log\n", 0},
        };
    } else {
        dir.write("\"a\".log", "quoted\n");
        dir.write("\"", "a lone quote\n");
        cases = {
            {"quotes are part of the name", {"\"a\".log"}, "quoted\n", 0},
            {"a lone quote is a name", {"\""}, "a lone quote\n", 0},
        };
    }
    for (const auto& [why, args, shown, code] : cases)
        expect_run(why, args, banner + shown, code);
}

const std::string every = every_byte(3 * 65536 + 17);

// "data.bin" is `every`, and "empty" an empty file, in the test's own
// directory.
struct Copy {
    const char* name;
    std::vector<std::string> args;
    std::string shown;
};

const Copy copies[] = {
    {"plus zero", {"+0", "data.bin"}, every},
    {"default last 400", {"data.bin"}, every.substr(every.size() - 400)},
    {"last N", {"-100000", "data.bin"}, every.substr(every.size() - 100000)},
    {"from N", {"data.bin", "+70000"}, every.substr(70000)},
    {"minus zero", {"-0", "data.bin"}, ""},
    {"forward past the end", {"+999999999", "data.bin"}, every.substr(every.size() - 400)},
    {"empty file", {"empty"}, ""},
};

class CopiesTheFile : public testing::TestWithParam<Copy> {};

TEST_P(CopiesTheFile, ByteForByte)
{
    const Copy& c = GetParam();
    TempDir dir;
    dir.write("data.bin", every);
    dir.write("empty", "");
    support::InDirectory here(dir.path(""));
    expect_run(c.name, c.args, banner + c.shown, 0);
}

INSTANTIATE_TEST_SUITE_P(Display, CopiesTheFile, testing::ValuesIn(copies), support::CaseName());

TEST(Display, OutputToAFileIsTheSameAsToAPipe)
{
    TempDir dir;
    const std::string content = every_byte(200000);
    std::string f = dir.write("data.bin", content);
    std::string out = dir.path("out");
    Process p({"+0", f}, {}, out.c_str());
    Result r = p.wait();
    EXPECT_EQ(r.exit_code, 0);
    std::string written(banner.size() + content.size() + 1, '\0');
    int fd = open(out.c_str(), O_RDONLY);
    written.resize(static_cast<std::size_t>(read(fd, written.data(), written.size())));
    close(fd);
    EXPECT_TRUE(support::same_bytes(banner + content, written));
}

// Output appended to a file (>>): the system's transfer refuses a
// descriptor opened for appending, and the bytes are copied instead, after
// what the file held, each once.
TEST(Display, OutputAppendedToAFile)
{
    TempDir dir;
    const std::string content = every_byte(300000);
    const std::string f = dir.write("f", content);
    const std::string out = dir.write("out", "held before\n");
    std::string shown;
    Result r = run_into_file(append_to_file, out, {"+0", f}, &shown);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(support::same_bytes("held before\n" + banner + content, shown));
}

// A pipe on standard output is widened to 1 MiB (bench/run.sh shows why);
// what goes through it is unchanged, pieces larger than the pipe included.
TEST(Display, WidensAPipeOnStandardOutput)
{
    TempDir dir;
    const std::string content = every_byte(3 * 1024 * 1024 + 5);
    std::string f = dir.write("data.bin", content);
    Process p({"+0", f});
    ASSERT_TRUE(p.read_until([](const std::string& out) { return !out.empty(); }));
    // Under a runner (an emulator) it is that platform's matter.
    const char* runner = std::getenv("FERRIK_RUNNER");
    if (runner == nullptr || *runner == '\0') {
        EXPECT_GE(fcntl(p.stdout_pipe(), F_GETPIPE_SZ), 1024 * 1024);
    }
    Result r = p.wait();
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_TRUE(support::same_bytes(banner + content, r.out));
}

// What ferrik has written into a pipe is a copy: a file truncated in the
// middle of a page while the reader has not yet taken the bytes must not
// turn them into NULs (as page references handed to the pipe would).
TEST(Display, WhatReachesAPipeCannotChangeAfterwards)
{
    TempDir dir;
    const std::string content(900, 'x');
    std::string f = dir.write("app.log", content);
    Process p({"+0", f});
    ASSERT_TRUE(p.end_unread());
    truncate_to(f, 100);
    Result r = p.wait();
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_TRUE(support::same_bytes(banner + content, r.out))
        << std::count(r.out.begin(), r.out.end(), '\0') << " bytes turned into NULs";
}

TEST(Display, ShowsTheRealEndOfAFileLargerThan4GiB)
{
    TempDir dir;
    std::string f = dir.path("sparse");
    int fd = open(f.c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    const std::string tail = every_byte(400).substr(0, 400);
    const off_t end = 5ll << 30;
    ASSERT_EQ(pwrite(fd, tail.data(), tail.size(), end - 400), 400);
    close(fd);
    expect_run("5 GiB default", {f}, banner + tail, 0);
    expect_run("5 GiB last 10", {"-10", f}, banner + tail.substr(390), 0);
}

// The error's words are the system's: strerror() natively, FormatMessage()
// for the Windows build, whose texts under Wine are Wine's own.
TEST(Display, OutputErrorsAreReportedOnStandardError)
{
    TempDir dir;
    std::string f = dir.write("f", every_byte(100000));
    const bool windows = under_wine();
    {
        Process p({"+0", f}, {}, "/dev/full");
        Result r = p.wait();
        EXPECT_EQ(r.exit_code, 255);
        EXPECT_EQ(r.err, text(message(texts::output_failure,
                                      {windows ? "Disk full" : "No space left on device"})));
    }
    {
        Process p({"+0", f}, {}, nullptr, true);
        Result r = p.wait();
        EXPECT_EQ(r.exit_code, 255);
        EXPECT_EQ(r.err, text(message(texts::output_failure,
                                      {windows ? "Invalid handle" : "Bad file descriptor"})));
    }
}

}  // namespace
