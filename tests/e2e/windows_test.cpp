// ferrik.exe next to other Windows processes, under Wine: a writer that keeps
// the log open while it is followed, a rename and a delete of the followed
// file, and file names in a double-byte code page.  These run only in the
// Wine leg, which names the writer in FERRIK_WIN_WRITER.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "tests/support/process.h"
#include "tests/support/expected.h"
#include "tests/support/support.h"
#include "tests/support/writer.h"

using namespace e2e;
using namespace std::string_literals;

namespace {

const std::string banner = text(expected::banner);

std::string setting(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

using support::expect_shown;
using support::message;
using support::PrintTo;

// win_writer.exe (tests/tools/win_writer.cpp) under the same runner as ferrik.
class WinWriter : public Writer {
public:
    WinWriter() : Writer({setting("FERRIK_RUNNER"), setting("FERRIK_WIN_WRITER")}) {}
};

class WindowsWriter : public testing::Test {
protected:
    void SetUp() override
    {
        if (setting("FERRIK_WIN_WRITER").empty())
            GTEST_SKIP() << "needs FERRIK_WIN_WRITER, the Windows writer (Wine leg only)";
    }
};

// The writer holds the log open for appending and shares only reading, as
// many Windows programs do: ferrik must be able to open it anyway (it
// shares writing) and must see what the writer appends.
TEST_F(WindowsWriter, AppendsWhileFerrikFollows)
{
    TempDir dir;
    const std::string f = dir.path("app.log");
    WinWriter w;
    ASSERT_EQ(w.ask({"open", f}), "ok");
    ASSERT_EQ(w.ask({"write", "first\\r\\n"}), "ok");
    Process p({"-f", "+0", f});
    expect_shown(p, banner + "first\r\n", "initial display");
    ASSERT_EQ(w.ask({"write", "second\\r\\n\\0\\n"}), "ok");
    expect_shown(p, banner + "first\r\nsecond\r\n\0\n"s, "after the first append");
    ASSERT_EQ(w.ask({"write", "third\\r\\n"}), "ok");
    expect_shown(p, banner + "first\r\nsecond\r\n\0\nthird\r\n"s, "after the second append");
    EXPECT_EQ(w.ask({"close"}), "ok");
}

// Log rotation by rename: a rename succeeds only when every open handle
// shares delete access.  ferrik finishes the renamed file, whatever the
// writer still appends to it, and then shows the new file under the name.
TEST_F(WindowsWriter, RotationByRenameAndCreate)
{
    TempDir dir;
    const std::string f = dir.write("app.log", "before\r\n");
    const std::string rotated = f + ".1";
    Process p({"-f", "+0", f});
    expect_shown(p, banner + "before\r\n", "initial display");
    WinWriter w;
    ASSERT_EQ(w.ask({"rename", f, rotated}), "ok") << "rename while followed";
    ASSERT_EQ(w.ask({"open", rotated}), "ok");
    ASSERT_EQ(w.ask({"write", "after the rename\\r\\n"}), "ok");
    ASSERT_EQ(w.ask({"close"}), "ok");
    ASSERT_EQ(w.ask({"open", f}), "ok") << "create under the old name";
    ASSERT_EQ(w.ask({"write", "new\\r\\n"}), "ok");
    expect_shown(p, banner + "before\r\nafter the rename\r\nnew\r\n", "after the new file");
    ASSERT_EQ(w.ask({"write", "more\\r\\n"}), "ok");
    expect_shown(p, banner + "before\r\nafter the rename\r\nnew\r\nmore\r\n", "after more");
    EXPECT_EQ(w.ask({"close"}), "ok");
    EXPECT_EQ(w.ask({"delete", rotated}), "ok") << "delete of the finished file";
    Result r = p.finish();
    EXPECT_EQ(r.err, text(message(ferrik::text::new_file_notice, {f})));
}

// Log rotation by delete.  ferrik holds nothing between polls, so the
// delete frees the name at once and the writer's create succeeds at the
// first try.  Windows gives the new file another file ID: the deleted file
// is finished at the poll that no longer finds it, and the new one is shown
// after a notice.  Wine's file IDs are inode numbers, which the new file
// may take over at once: ferrik then finds "the same" file shorter, and
// shows it from its start after the truncation notice.  The shown bytes
// must be exact either way.
TEST_F(WindowsWriter, RotationByDeleteAndCreate)
{
    TempDir dir;
    const std::string f = dir.write("app.log", "before\r\n");
    Process p({"-f", "+0", f});
    expect_shown(p, banner + "before\r\n", "initial display");
    WinWriter w;
    ASSERT_EQ(w.ask({"delete", f}), "ok") << "delete while followed";
    ASSERT_EQ(w.ask({"open", f}), "ok") << "the writer could not create the new log";
    ASSERT_EQ(w.ask({"write", "new\\r\\n"}), "ok");
    expect_shown(p, banner + "before\r\nnew\r\n", "after the new file");
    EXPECT_EQ(w.ask({"close"}), "ok");
    Result r = p.finish();
    EXPECT_TRUE(r.err == text(message(ferrik::text::new_file_notice, {f})) ||
                r.err == text(message(ferrik::text::truncated_notice, {f})))
        << r.err;
}

// Prints a figure of a test's run, for the log of the leg.
void report(const std::string& what, const std::string& value)
{
    std::printf("  %s: %s\n", what.c_str(), value.c_str());
}

// A writer that opens the log for each line without sharing anything, as
// some vendors' programs do, 20 lines a second for 10 s.  ferrik holds no
// handle between polls and a read handle only while it reads, so the
// writer's opens can be refused only in those milliseconds, and a refused
// open succeeds at a retry a moment later.  Every line is shown once.
TEST_F(WindowsWriter, AWriterThatSharesNothingIsNotLockedOut)
{
    TempDir dir;
    const std::string f = dir.write("vendor.log", "start\r\n");
    Process p({"-f", "+0", f});
    expect_shown(p, banner + "start\r\n", "initial display");
    WinWriter w;
    std::string answer = w.ask({"share0", f, "200", "20", "10000"});
    ASSERT_EQ(answer.substr(0, 3), "ok ") << answer;
    report("refused opens, refused lines, lost lines, longest and total wait (us)",
           answer.substr(3));
    std::string expected = banner + "start\r\n";
    for (int i = 1; i <= 200; ++i)
        expected += std::to_string(i) + "\r\n";
    expect_shown(p, expected, "every line once");
    EXPECT_EQ(p.finish().err, "");
}

// A program that saves by writing a temporary file and renaming it over
// the followed one: the rename succeeds, and the saved file is shown from
// its start after the notice.  (Under Wine the replaced file is found no
// more because open-by-ID searches the directory it was in.)
TEST_F(WindowsWriter, ASaveByRenamingATemporaryFileOverTheLog)
{
    TempDir dir;
    const std::string f = dir.write("notes.txt", "old\r\n");
    const std::string temporary = dir.path("notes.txt.tmp");
    Process p({"-f", "+0", f});
    expect_shown(p, banner + "old\r\n", "initial display");
    WinWriter w;
    ASSERT_EQ(w.ask({"open", temporary}), "ok");
    ASSERT_EQ(w.ask({"write", "saved\\r\\n"}), "ok");
    ASSERT_EQ(w.ask({"close"}), "ok");
    ASSERT_EQ(w.ask({"replace", temporary, f}), "ok") << "the save's rename";
    expect_shown(p, banner + "old\r\nsaved\r\n", "the saved file");
    EXPECT_EQ(p.finish().err, text(message(ferrik::text::new_file_notice, {f})));
}

// Rotations faster than ferrik finishes a file: every 0.7 s the writer
// renames the log over log.1, so that the file ferrik may still be showing
// loses its name.  Every rename succeeds, and every line is shown once, in
// order.
// Windows refuses to replace a file while any process has it open, so a
// rename that lands in the moment of one of ferrik's polls is refused and
// tried again a millisecond later; the refusals are reported, as the
// share-nothing writer's are.
// (Under Wine the renamed log is found again because open-by-ID searches
// downward from the directory it was opened in.  And under Wine a file ID
// is an inode number, which Linux gives the next new file at once, so the
// new log could take the ID of the log.1 it replaced and pass for it; on
// Windows a new file never takes a deleted one's ID.  The writer therefore
// keeps each replaced log.1 under a name of its own, and starts each new
// log 300 ms after its rename; a shown file deleted while followed is
// RotationByDeleteAndCreate's case.)
TEST_F(WindowsWriter, RotationsRenamingTheLogOverTheLastOne)
{
    TempDir dir;
    const std::string f = dir.write("app.log", "");
    Process p({"-f", "+0", f});
    expect_shown(p, banner, "initial display");
    WinWriter w;
    const int rotations = 10;
    std::string answer = w.ask({"rotate", f, std::to_string(rotations), "700", "300"});
    ASSERT_EQ(answer.substr(0, 3), "ok ") << answer;
    const int lines = std::stoi(answer.substr(3));
    report("renames refused for a moment and tried again", answer.substr(answer.rfind(' ') + 1));
    p.read_until([](const std::string& out) { return out.ends_with("end\r\n"); });
    // Lines "F.L": the first is 1.1, each next one either the next line
    // of the same file or the first of the next file; "end" comes last.
    std::string shown = p.out().substr(std::min(banner.size(), p.out().size()));
    int file = 1, line = 0, count = 0;
    std::size_t at = 0;
    for (std::size_t end; (end = shown.find("\r\n", at)) != std::string::npos; at = end + 2) {
        std::string got = shown.substr(at, end - at);
        if (got == "end")
            break;
        std::string same = std::to_string(file) + "." + std::to_string(line + 1);
        std::string next = std::to_string(file + 1) + ".1";
        ASSERT_TRUE(got == same || (line > 0 && got == next))
            << "line " << count + 1 << " is \"" << got << "\", expected \"" << same << "\" or \""
            << next << "\"";
        if (got == next) {
            ++file;
            line = 0;
        }
        ++line;
        ++count;
    }
    EXPECT_EQ(count, lines) << "every line shown once";
    EXPECT_TRUE(shown.ends_with("end\r\n"));
    std::string notices;
    for (int i = 0; i < rotations; ++i)
        notices += text(message(ferrik::text::new_file_notice, {f}));
    EXPECT_EQ(p.finish().err, notices);
}

// `ferrik -f QUIET | head -c 1` through a pipe made by Windows: ferrik
// must see that the reader has gone although nothing is written, and end
// as a failed write would, with -1.  (A pipe handed over by a POSIX parent
// is one Wine cannot tell about: FollowName.EndsWhenTheReaderHasGone...
// skips under Wine.)
TEST_F(WindowsWriter, EndsWhenTheReaderOfAWindowsPipeHasGone)
{
    TempDir dir;
    const std::string f = dir.write("quiet.log", "quiet\r\n");
    std::string program = "Z:" + setting("FERRIK_UNDER_TEST");
    for (char& c : program)
        c = c == '/' ? '\\' : c;
    WinWriter w;
    EXPECT_EQ(w.ask({"head1", "\"" + program + "\" -f " + f}), "exit -1");
}

// A Windows program that runs ferrik with its standard output appended to
// the file ferrik is to show: refused, and nothing written into the file.
// (A POSIX shell's `>> f` hands Wine a file that Wine cannot identify; the
// refusal is seen here, through a handle made by Windows.)
TEST_F(WindowsWriter, OutputIntoTheShownFileIsRefused)
{
    TempDir dir;
    const std::string f = dir.write("app.log", "line one\r\n");
    std::string program = "Z:" + setting("FERRIK_UNDER_TEST");
    for (char& c : program)
        c = c == '/' ? '\\' : c;
    WinWriter w;
    for (const char* flags : {"+0", "-f"}) {
        SCOPED_TRACE(flags);
        EXPECT_EQ(w.ask({"into", f, "\"" + program + "\" " + flags + " " + f}), "exit -1");
        std::ifstream in(f, std::ios::binary);
        std::string after((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_TRUE(support::same_bytes("line one\r\n", after));
    }
}

// The rename above proves something only if Wine enforces sharing: a
// handle that does not share delete access must block the rename.
// A file that another process holds without sharing cannot be opened, and
// ferrik says so rather than calling it missing.
TEST_F(WindowsWriter, AFileHeldWithoutSharingIsInUse)
{
    TempDir dir;
    const std::string f = dir.path("locked.log");
    WinWriter w;
    ASSERT_EQ(w.ask({"lock", f}), "ok");
    Result r = run({f});
    EXPECT_EQ(r.exit_code, 255);
    EXPECT_TRUE(support::same_bytes(banner + text(message(ferrik::text::in_use, {f})), r.out));
    EXPECT_EQ(w.ask({"close"}), "ok");
}

TEST_F(WindowsWriter, AHandleThatDeniesDeleteSharingBlocksARename)
{
    TempDir dir;
    const std::string f = dir.path("app.log");
    WinWriter w;
    ASSERT_EQ(w.ask({"open", f}), "ok");
    EXPECT_EQ(w.ask({"rename", f, f + ".1"}), "error 32") << "ERROR_SHARING_VIOLATION expected";
    EXPECT_EQ(w.ask({"close"}), "ok");
}

// In code page 932 the second byte of many characters is 0x5C, the
// backslash: 表 is 95 5C.  The command line must not take it for a path
// separator, and the name must reach the file system converted, not widened
// byte by byte.  Wine takes its code page from the locale, which the Wine
// leg compiles into FERRIK_WINE_LOCPATH.
TEST(WindowsNames, DoubleByteNamesInAJapaneseCodePage)
{
    const std::string locales = setting("FERRIK_WINE_LOCPATH");
    if (locales.empty())
        GTEST_SKIP() << "needs FERRIK_WINE_LOCPATH, a compiled ja_JP.UTF-8 locale (Wine leg only)";
    EnvSetting locpath("LOCPATH", locales.c_str());
    EnvSetting locale("LC_ALL", "ja_JP.UTF-8");
    TempDir dir;
    struct Case {
        const char* why;
        const char* name;
    } cases[] = {
        {"a trail byte 5C before the extension", "表.log"},
        {"a name that ends in a trail byte 5C", "予定表"},
        {"a trail byte 5C in the directory and the name", "ソフト/能力.txt"},
    };
    ASSERT_EQ(mkdir(dir.path("ソフト").c_str(), 0755), 0);
    for (const Case& c : cases) {
        const std::string content = "content of "s + c.name + "\r\n";
        support::expect_run(c.why, {"+0", dir.write(c.name, content)}, banner + content, 0);
    }
}

// -u into a file or pipe writes the ANSI code page of the user's locale:
// each character that the code page holds as its bytes there, '?' for any
// other (never a look-alike: ā is not written as a), a NUL unit as a NUL
// byte.  The text is over 8 KiB of UTF-8, so that it is converted in
// several pieces, none of which may cut a character: a first line of 8191
// bytes puts the next character across 8 KiB.  A message that shows a name
// with the same characters is written in the same code page.
struct CodePageCase {
    const char* name;
    const char* locale;
    std::string line;   // what the display writes of one line of `text_line`
    std::string name_shown;   // what a message writes of `missing_name`
};

const std::string text_line =
    "Ошибка: 100 € – “quoted” Grüße café 日本語 ā\0|\r\n"s;
const std::string missing_name = "Ошибка-€.log";

const CodePageCase code_pages[] = {
    {"Western, 1252", "de_DE.UTF-8",
     "??????: 100 \x80 \x96 \x93quoted\x94 Gr\xfc\xdf" "e caf\xe9 ??? ?\0|\r\n"s,
     "?????" "?-\x80.log"},
    {"Russian, 1251", "ru_RU.UTF-8",
     "\xce\xf8\xe8\xe1\xea\xe0: 100 \x88 \x96 \x93quoted\x94 Gr??e caf? ??? ?\0|\r\n"s,
     "\xce\xf8\xe8\xe1\xea\xe0-\x88.log"},
    {"Japanese, 932", "ja_JP.UTF-8",
     "\x84\x4f\x84\x8a\x84\x79\x84\x71\x84\x7b\x84\x70: 100 ? ? \x81\x67quoted\x81\x68 "
     "Gr??e caf? \x93\xfa\x96\x7b\x8c\xea ?\0|\r\n"s,
     "\x84\x4f\x84\x8a\x84\x79\x84\x71\x84\x7b\x84\x70-?.log"},
};

std::string repeated(const std::string& s, int times)
{
    std::string r;
    for (int i = 0; i < times; ++i)
        r += s;
    return r;
}

class WindowsCodePages : public testing::TestWithParam<CodePageCase> {};

TEST_P(WindowsCodePages, UnicodeTextIntoAFileOrPipe)
{
    const CodePageCase& c = GetParam();
    const std::string locales = setting("FERRIK_WINE_LOCPATH");
    if (locales.empty())
        GTEST_SKIP() << "needs FERRIK_WINE_LOCPATH, the compiled locales (Wine leg only)";
    EnvSetting locpath("LOCPATH", locales.c_str());
    EnvSetting locale("LC_ALL", c.locale);
    TempDir dir;
    const int lines = 300;
    const std::string first = std::string(8189, '-') + "\r\n";
    const std::string f =
        dir.write("u16.txt", "\xff\xfe"s + support::utf16le(first + repeated(text_line, lines)));
    const std::string shown = banner + first + repeated(c.line, lines);

    Result piped = run({"-u", "+0", f});
    EXPECT_EQ(piped.exit_code, 0);
    EXPECT_TRUE(support::same_bytes(shown, piped.out)) << "into a pipe";

    const std::string out = dir.path("out.txt");
    Process into_file({"-u", "+0", f}, {}, out.c_str());
    EXPECT_EQ(into_file.wait().exit_code, 0);
    EXPECT_TRUE(support::same_bytes(shown, support::read_file(out))) << "into a file";

    Result missing = run({dir.path(missing_name)});
    EXPECT_EQ(missing.exit_code, 255);
    EXPECT_TRUE(support::same_bytes(
        banner + text(message(ferrik::text::no_such_file, {dir.path("") + c.name_shown})),
        missing.out))
        << "a message with the name";
}

INSTANTIATE_TEST_SUITE_P(Utf16, WindowsCodePages, testing::ValuesIn(code_pages),
                         support::CaseName());

// The command line is taken in UTF-16 and names are opened through it, so
// a name outside the ANSI code page (1252 in the Wine leg) opens.  A
// message that shows such a name into a pipe has '?' for what the code
// page cannot hold, and the limit of 4095 counts bytes of UTF-8.
TEST(WindowsNames, NamesOutsideTheAnsiCodePage)
{
    if (!under_wine())
        GTEST_SKIP() << "the Windows build's names (Wine leg only)";
    TempDir dir;
    struct Case {
        const char* why;
        const char* name;
    } cases[] = {
        {"Japanese", "日本語.log"},
        {"Greek, outside code page 1252", "Ωμέγα.log"},
        {"a character outside the BMP", "log-😀.txt"},
        {"Latin-1, inside the code page", "café.log"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const std::string content = "content of "s + c.name + "\r\n";
        const std::string f = dir.write(c.name, content);
        Result r = run({"+0", f});
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_TRUE(r.out == banner + content) << f << "\n  actual: " << r.out;
        EXPECT_EQ(r.err, "");
    }
    struct Missing {
        const char* why;
        std::string name;
        std::string shown;   // the name after the directory, as the message shows it
    } missing[] = {
        {"a name outside the code page", "日本語-none.log", "??" "?-none.log"},
        {"Latin-1 in the name", "café-none.log", "caf\xe9-none.log"},
        {"100 characters of 3 bytes each are not too long",
         [] { std::string n; for (int i = 0; i < 100; ++i) n += "日"; return n; }(),
         std::string(100, '?')},
    };
    for (const Missing& m : missing) {
        SCOPED_TRACE(m.why);
        Result r = run({dir.path(m.name)});
        EXPECT_EQ(r.exit_code, 255);
        EXPECT_TRUE(r.out == banner + text(message(ferrik::text::no_such_file, {dir.path("") + m.shown}))) << "actual: " << r.out;
    }
    std::string too_long;
    for (int i = 0; i < 1366; ++i)
        too_long += "日";
    Result r = run({too_long});
    EXPECT_EQ(r.exit_code, 255) << "1366 characters, 4098 bytes";
    EXPECT_EQ(r.out, banner + text(message(ferrik::text::name_too_long)) + text(expected::usage))
        << "1366 characters, 4098 bytes";
}

}  // namespace
