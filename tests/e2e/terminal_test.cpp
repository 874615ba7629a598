// What a person sees: ferrik run from a shell in a real terminal (a tmux
// pane), keys typed with send-keys, the screen read with capture-pane.
// Under Wine the Windows build runs in the same pane, as a console program.
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/support.h"

#include "tests/support/process.h"
#include "tests/support/expected.h"
#include "tests/support/tmux.h"

using namespace e2e;
using namespace std::string_literals;
using support::wide;

namespace {

using support::PrintTo;

const std::string question = ferrik::text::question;
const std::string sample_utf8 = "caf\xc3\xa9 \xce\xa9\xce\xbc\xce\xad\xce\xb3\xce\xb1 "
                                "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e \xf0\x9f\x98\x80";
// The same text in UTF-16LE, after the byte-order mark.
const std::string sample_utf16 = "\xff\xfe"s + wide("caf\xe9 ") +
                                 "\xa9\x03\xbc\x03\xad\x03\xb3\x03\xb1\x03"s + wide(" ") +
                                 "\xe5\x65\x2c\x67\x9e\x8a"s + wide(" ") + "\x3d\xd8\x00\xde"s +
                                 wide("\r\n");

// What the screen shows of the sample.  Wine's console writes each half of a
// surrogate pair to the terminal on its own, as U+FFFD, although ferrik.exe
// hands WriteConsoleW the pair whole; the rest is drawn as it is.
std::string sample_seen()
{
    if (!under_wine())
        return sample_utf8;
    return sample_utf8.substr(0, sample_utf8.size() - 4) + "\xef\xbf\xbd\xef\xbf\xbd";
}

class Terminal : public testing::Test {
protected:
    void SetUp() override
    {
        if (access("/usr/bin/tmux", X_OK) != 0)
            FAIL() << "these tests need tmux: apt-get install tmux";
        ASSERT_TRUE(term_.ok()) << "tmux did not start a shell";
    }

    // The screen from the line that ran ferrik on.
    std::string from_command(const std::string& marker)
    {
        std::string s = term_.screen();
        std::size_t at = s.rfind(marker);
        return at == std::string::npos ? s : s.substr(at);
    }

    Tmux term_;
    TempDir dir_;
};

TEST_F(Terminal, Utf16TextAsAPersonReadsIt)
{
    const std::string f = dir_.write("u16.txt", sample_utf16);
    term_.type(ferrik_line({"-u", "+0", f}));
    EXPECT_TRUE(term_.shows(sample_seen())) << "screen:\n" << term_.screen();
}

// The question is on the screen before the answer is typed; "yes" and Enter
// show the text, and the shell gets nothing of the answer to run.
TEST_F(Terminal, TheQuestionBeforeTheAnswerAndNothingLeftForTheShell)
{
    const std::string f = dir_.write("u16.txt", sample_utf16);
    term_.type(ferrik_line({f}));
    ASSERT_TRUE(term_.shows(question)) << "screen:\n" << term_.screen();
    EXPECT_EQ(term_.screen().find("caf"), std::string::npos) << "shown before the answer";
    term_.type("yes");
    EXPECT_TRUE(term_.shows(sample_seen())) << "screen:\n" << term_.screen();
    ASSERT_TRUE(term_.prompts_after(sample_seen())) << "no prompt after the run:\n"
                                                    << term_.screen();
    term_.type("echo next-$((6 * 7))");
    ASSERT_TRUE(term_.shows("\nnext-42")) << "screen:\n" << term_.screen();
    std::string s = term_.screen();
    EXPECT_EQ(s.find("not found"), std::string::npos) << "the shell ran a rest of the answer:\n"
                                                      << s;
}

// The alert of -b sounds on the terminal; nothing of it is drawn, and the
// screen holds the banner and the lines alone.
TEST_F(Terminal, BeepInFollowModeDrawsNothing)
{
    const std::string f = dir_.write("app.log", "line one\n");
    term_.type(ferrik_line({"-b", "-f", "+0", f}));
    ASSERT_TRUE(term_.shows("line one")) << "screen:\n" << term_.screen();
    append(f, "line two\n");
    ASSERT_TRUE(term_.shows("line two")) << "screen:\n" << term_.screen();
    append(f, "line three\n");
    ASSERT_TRUE(term_.shows("line three")) << "screen:\n" << term_.screen();
    std::string s = from_command("ferrik " FERRIK_VERSION);
    std::size_t banner_end = s.find('\n');
    ASSERT_NE(banner_end, std::string::npos);
    std::string rest = s.substr(banner_end + 1);
    rest.erase(rest.find_last_not_of('\n') + 1);
    EXPECT_EQ(rest, "line one\nline two\nline three") << "screen:\n" << term_.screen();
    term_.key("C-c");
}

// A console is given characters (WriteConsoleW), whatever the ANSI code
// page: in each code page of the Wine leg, none of which holds them all,
// every character of the line is drawn.
struct ConsoleCase {
    const char* name;
    const char* locale;
};

const ConsoleCase consoles[] = {
    {"Western, 1252", "de_DE.UTF-8"},
    {"Russian, 1251", "ru_RU.UTF-8"},
    {"Japanese, 932", "ja_JP.UTF-8"},
};

class ConsoleInEachCodePage : public testing::TestWithParam<ConsoleCase> {};

TEST_P(ConsoleInEachCodePage, ShowsEveryCharacter)
{
    const ConsoleCase& c = GetParam();
    const char* locales = std::getenv("FERRIK_WINE_LOCPATH");
    if (!under_wine() || locales == nullptr)
        GTEST_SKIP() << "needs FERRIK_WINE_LOCPATH, the compiled locales (Wine leg only)";
    if (access("/usr/bin/tmux", X_OK) != 0)
        FAIL() << "this test needs tmux: apt-get install tmux";
    EnvSetting locpath("LOCPATH", locales);
    EnvSetting lc_all("LC_ALL", c.locale);
    Tmux term;
    ASSERT_TRUE(term.ok()) << "tmux did not start a shell";
    TempDir dir;
    const std::string line = "Ошибка: 100 € – “quoted” Grüße café 日本語 ā";
    const std::string f = dir.write("u16.txt", "\xff\xfe"s + support::utf16le(line + "\r\n"));
    term.type(ferrik_line({"-u", "+0", f}));
    EXPECT_TRUE(term.shows(line)) << "screen:\n" << term.screen();
}

INSTANTIATE_TEST_SUITE_P(Utf16, ConsoleInEachCodePage, testing::ValuesIn(consoles),
                         support::CaseName());

}  // namespace
