// The UTF-16LE display, end to end, with real standard input.
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/support/process.h"
#include "tests/support/expected.h"
#include "tests/support/support.h"

using namespace e2e;
using namespace std::string_literals;
using support::wide;

namespace {

using support::PrintTo;

const std::string banner = text(expected::banner);
const std::string question = ferrik::text::question;

// The C locale natively; under Wine the locale its leg needs stays (its
// ANSI code page, 1252, shows these tests' text as Latin-1 does).
const char* c_locale()
{
    return under_wine() ? std::getenv("LC_ALL") : "C";
}

/*
** Waits (within Process::read_until's deadline) until the following program
** has read `bytes` in all, and so has read what was just appended and holds
** it, before the rest of a character is appended: the case the test is
** about.  Under Wine its talk with wineserver counts too, so there the wait
** may end a poll early; what is shown must be the same either way.
*/
void expect_read_by(Process& p, long long bytes, const char* what)
{
    ASSERT_GE(p.bytes_read(), 0) << "/proc/PID/io of the program cannot be read";
    EXPECT_TRUE(p.read_until([&](const std::string&) { return p.bytes_read() >= bytes; }))
        << what << " was never read";
}

// With standard output a pipe, the question goes to standard error and the
// pipe carries only the banner and the file.
const std::string answered = "\xff\xfe"s + wide("caf\xe9\r\n");

struct Answer {
    const char* name;
    Input input;
    std::string shown;
};

const Answer answers[] = {
    {"y", {true, "y\n"}, "caf\xe9\r\n"},
    {"Y", {true, "Y\n"}, "caf\xe9\r\n"},
    {"yes", {true, "yes\n"}, "caf\xe9\r\n"},
    {"n", {true, "n\n"}, answered},
    {"blank first", {true, " y\n"}, answered},
    {"empty input", {true, ""}, answered},
};

class AnswerToTheQuestion : public testing::TestWithParam<Answer> {};

TEST_P(AnswerToTheQuestion, DecidesTheDisplay)
{
    const Answer& c = GetParam();
    EnvSetting locale("LC_ALL", c_locale());
    TempDir dir;
    std::string f = dir.write("u16.txt", answered);
    Result r = run({f}, c.input);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_TRUE(support::same_bytes(banner + c.shown, r.out));
    EXPECT_EQ(r.err, question);
}

INSTANTIATE_TEST_SUITE_P(Utf16, AnswerToTheQuestion, testing::ValuesIn(answers),
                         support::CaseName());

// The answer's whole line is ferrik's, and nothing after it: the shell that
// reads the same input next gets the following line intact.
TEST(Utf16, TheAnswerLineIsTakenWhole)
{
    EnvSetting locale("LC_ALL", c_locale());
    TempDir dir;
    std::string f = dir.write("u16.txt", "\xff\xfe"s + wide("hi"));
    std::vector<std::string> command = {"/bin/sh", "-c", "\"$@\"; echo; cat", "sh"};
    for (const std::string& part : ferrik_command())
        command.push_back(part);
    command.push_back(f);
    Process p(Helper{command});
    p.send("yes\nnext line\n");
    Result r = p.wait();
    EXPECT_EQ(r.out, banner + "hi\nnext line\n");
    EXPECT_EQ(r.err, question);
}

struct Unasked {
    const char* name;
    std::vector<std::string> args;
    std::string content;
    std::string shown;
};

const Unasked unasked[] = {
    {"-u on a file without a mark", {"-u"}, wide("plain \x01\xff"), "plain \x01\xff"},
    {"odd size, default offset", {"-u"}, wide(std::string(300, 'x')) + "!",
     std::string(200, 'x')},
    {"outside Latin-1", {"-u", "+0"}, wide("a") + "\xa9\x03"s + wide("b"), "a?b"},
};

class DisplayWithoutAQuestion : public testing::TestWithParam<Unasked> {};

TEST_P(DisplayWithoutAQuestion, ShowsTheText)
{
    const Unasked& c = GetParam();
    EnvSetting locale("LC_ALL", c_locale());
    TempDir dir;
    std::vector<std::string> args = c.args;
    args.push_back(dir.write("f", c.content));
    Result r = run(args, {true, "y"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_TRUE(support::same_bytes(banner + c.shown, r.out));
}

INSTANTIATE_TEST_SUITE_P(Utf16, DisplayWithoutAQuestion, testing::ValuesIn(unasked),
                         support::CaseName());

const std::string sample = "\xff\xfe"s + wide("caf\xe9 ") +
                           "\xa9\x03\xbc\x03\xad\x03\xb3\x03\xb1\x03"s + wide(" ") +
                           "\xe5\x65\x2c\x67\x9e\x8a"s + wide(" ") + "\x3d\xd8\x00\xde"s +
                           wide("\n");
const std::string sample_latin1 = "caf\xe9 ????? ??? ??\n";
const std::string sample_utf8 = "caf\xc3\xa9 \xce\xa9\xce\xbc\xce\xad\xce\xb3\xce\xb1 "
                                "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e \xf0\x9f\x98\x80\n";

// The encoding comes from the locale the environment names; the Windows
// build writes the ANSI code page into a pipe (1252 in the Wine leg, which
// shows the sample as Latin-1 does; the other code pages are
// WindowsCodePages's).
struct LocaleCase {
    const char* name;
    const char* lc_all;
    const char* lang;
    std::string shown;
};

const LocaleCase locales[] = {
    {"LANG=C.UTF-8", nullptr, "C.UTF-8", sample_utf8},
    {"LC_ALL=C.UTF-8 over LANG=C", "C.UTF-8", "C", sample_utf8},
    {"LC_ALL=C over LANG=C.UTF-8", "C", "C.UTF-8", sample_latin1},
    {"no locale at all", nullptr, nullptr, sample_latin1},
};

class TheLocale : public testing::TestWithParam<LocaleCase> {};

TEST_P(TheLocale, ChoosesTheEncoding)
{
    const LocaleCase& c = GetParam();
    if (under_wine() && c.lc_all == nullptr)
        GTEST_SKIP() << "Wine itself needs LC_ALL";
    TempDir dir;
    const std::string f = dir.write("u16.txt", sample);
    EnvSetting lc_all("LC_ALL", under_wine() ? std::getenv("LC_ALL") : c.lc_all);
    EnvSetting lc_ctype("LC_CTYPE", nullptr);
    EnvSetting lang("LANG", c.lang);
    Result r = run({"-u", "+0", f});
    const std::string& expected = under_wine() ? sample_latin1 : c.shown;
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_TRUE(r.out == banner + expected) << "expected: " << support::hex(expected)
                                            << "\n  actual:   " << support::hex(r.out);
}

INSTANTIATE_TEST_SUITE_P(Utf16, TheLocale, testing::ValuesIn(locales), support::CaseName());

// FF 00 is the character U+00FF, not the byte-order mark (FF FE): nothing
// is asked, the bytes are shown as they are, and -u shows the character.
TEST(Utf16, FF00IsACharacterNotTheMark)
{
    EnvSetting locale("LC_ALL", c_locale());
    TempDir dir;
    const std::string file = "\xff\0"s + wide("ab");
    const std::string f = dir.write("ff00.txt", file);
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string shown;
    } cases[] = {
        {"without -u: the bytes", {"+0", f}, file},
        {"-u: the character", {"-u", "+0", f}, "\xff" "ab"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Result r = run(c.args, {true, "y\n"});
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_TRUE(support::same_bytes(banner + c.shown, r.out));
        EXPECT_EQ(r.err, "") << "asked";
    }
}

// Compiles the ja_JP.EUC-JP locale into `dir`, whose path then goes in
// LOCPATH: nothing is installed on the machine.  Returns whether it could.
bool compile_euc_jp(const TempDir& dir)
{
    std::string compile = "localedef -i ja_JP -f EUC-JP '" + dir.path("ja_JP.EUC-JP") +
                          "' > /dev/null 2>&1";
    return std::system(compile.c_str()) == 0;
}

// Any other encoding a locale names goes through iconv, '?' for what it
// cannot hold: EUC-JP holds the accented letter, the Greek and the Japanese
// of the sample, not the emoji.  The locale is compiled into the test's
// directory, so nothing is installed on the machine.
TEST(Utf16, AnotherEncodingGoesThroughIconv)
{
    if (under_wine())
        GTEST_SKIP() << "the POSIX build's locales";
    TempDir dir;
    const std::string f = dir.write("u16.txt", sample);
    ASSERT_TRUE(compile_euc_jp(dir)) << "needs localedef and the ja_JP locale source (Debian: locales)";
    EnvSetting locpath("LOCPATH", dir.path("").c_str());
    EnvSetting lc_all("LC_ALL", "ja_JP.EUC-JP");
    Result r = run({"-u", "+0", f});
    const std::string expected = "caf\x8f\xab\xb1 \xa6\xb8\xa6\xcc\x8f\xa6\xf2\xa6\xc3\xa6\xc1 "
                                 "\xc6\xfc\xcb\xdc\xb8\xec ?\n";
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_TRUE(r.out == banner + expected) << "expected: " << support::hex(expected)
                                            << "\n  actual:   " << support::hex(r.out);
}

// Text converted through iconv that cannot all be written is reported: a
// file-size limit of 4 KiB lets the banner and the first part out.
TEST(Utf16, ConvertedTextThatCannotBeWrittenIsReported)
{
    if (under_wine())
        GTEST_SKIP() << "the POSIX build's locales";
    TempDir dir;
    ASSERT_TRUE(compile_euc_jp(dir)) << "needs localedef and the ja_JP locale source (Debian: locales)";
    std::string lines;
    for (int i = 0; lines.size() < 20000; ++i)
        lines += "line " + std::to_string(i) + "\n";
    const std::string f = dir.write("u16.txt", wide(lines));
    EnvSetting locpath("LOCPATH", dir.path("").c_str());
    EnvSetting lc_all("LC_ALL", "ja_JP.EUC-JP");
    std::string shown;
    Result r = run_into_file(limited_to_4_kib, dir.path("out"), {"-u", "+0", f}, &shown);
    EXPECT_EQ(r.exit_code, 255);
    EXPECT_EQ(r.err, support::message(ferrik::text::output_failure, {"File too large"}));
    EXPECT_EQ(shown.size(), 4096u);
    EXPECT_TRUE(support::same_bytes((banner + lines).substr(0, shown.size()), shown));
}

TEST(Utf16, UnitSplitAcrossTwoAppendsIsShownWhole)
{
    TempDir dir;
    std::string f = dir.write("u16.log", "\xff\xfe"s + wide("go"));
    Process p({"-u", "-f", f});
    support::expect_shown(p, banner + "go", "initial display");
    const long long before = p.bytes_read();
    append(f, "A");
    expect_read_by(p, before + 1, "the lone byte");
    append(f, "\0B\0"s);
    support::expect_shown(p, banner + "goAB", "after the second append");
}

// The question has reached a pipe before the answer is waited for: a
// reader sees it, and then answers.
TEST(Utf16, QuestionArrivesBeforeTheAnswerIsRead)
{
    TempDir dir;
    std::string f = dir.write("u16.txt", "\xff\xfe"s + wide("hi"));
    Process p({f}, {true, "", true});
    // Standard output is a pipe, so the question is on standard error.
    EXPECT_TRUE(p.read_until([&](const std::string&) { return p.err().size() >= question.size(); }))
        << "no question before the answer";
    EXPECT_EQ(p.err(), text(question));
    p.send("y\n");
    Result r = p.wait();
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_TRUE(support::same_bytes(banner + "hi", r.out));
}

// An answer that never ends (standard input is /dev/zero) is read no
// further than a terminal's longest line: its first character, NUL, is no.
TEST(Utf16, AnEndlessAnswerIsNotReadThrough)
{
    TempDir dir;
    const std::string content = "\xff\xfe"s + wide("hi");
    std::string f = dir.write("bom.txt", content);
    std::vector<std::string> command = {"/bin/sh", "-c", "\"$@\" < /dev/zero", "sh"};
    for (const std::string& part : ferrik_command())
        command.push_back(part);
    command.push_back(f);
    Process p(Helper{command});
    EXPECT_TRUE(p.end_unread(std::chrono::seconds(30))) << "still reading the answer";
    Result r = p.wait();
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_TRUE(support::same_bytes(banner + content, r.out));
}

// Once output has failed nobody sees the question: the failure is reported
// without waiting for an answer on a standard input that never ends.
TEST(Utf16, NoQuestionOnceOutputHasFailed)
{
    TempDir dir;
    std::string f = dir.write("bom.txt", "\xff\xfe"s + wide("hi"));
    Process p({f}, {true, "", true}, "/dev/full");
    EXPECT_TRUE(p.end_unread(std::chrono::seconds(30))) << "still waiting for an answer";
    Result r = p.wait();
    EXPECT_EQ(r.exit_code, 255);
    EXPECT_EQ(r.err, text(support::message(ferrik::text::output_failure,
                                           {under_wine() ? "Disk full" : "No space left on device"})));
}

TEST(Utf16, PairSplitAcrossTwoAppendsIsShownWhole)
{
    EnvSetting locale("LC_ALL", under_wine() ? std::getenv("LC_ALL") : "C.UTF-8");
    TempDir dir;
    std::string f = dir.write("u16.log", "\xff\xfe"s + wide("go"));
    Process p({"-u", "-f", f});
    auto shown = [&](const std::string& s) {
        return p.read_until([&](const std::string& out) { return out.size() >= s.size(); }) &&
               p.out() == s;
    };
    EXPECT_TRUE(shown(banner + "go")) << support::hex(p.out());
    const long long before = p.bytes_read();
    append(f, "\x3d\xd8"s);
    expect_read_by(p, before + 2, "the first half of the pair");
    append(f, "\x00\xde"s + wide("!"));
    const std::string expected = banner + "go" + (under_wine() ? "??" : "\xf0\x9f\x98\x80") + "!";
    EXPECT_TRUE(shown(expected)) << "expected: " << support::hex(expected) << "\n  actual:   "
                                 << support::hex(p.out());
}

}  // namespace
