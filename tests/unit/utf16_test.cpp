// The UTF-16LE display against the fake platform.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "display/display.h"
#include "display/utf16_convert.h"
#include "tests/support/fake_platform.h"
#include "tests/support/expected.h"
#include "tests/support/support.h"

using namespace ferrik;
using namespace std::string_literals;
using support::wide;

namespace {

using support::PrintTo;

const std::string banner = expected::banner;
const std::string question = text::question;

const std::string mark = "\xff\xfe";

struct Chunk {
    const char* name;
    std::string content;
    std::uint64_t from;
    std::string shown;
    std::size_t carried;   // odd byte left for the wait to count as seen
};

const Chunk chunks[] = {
    {"mark at the start is left out", mark + wide("hi"), 0, "hi", 0},
    {"mark elsewhere is a unit", wide("a") + mark + wide("b"), 0, "a?b", 0},
    {"mark read from later on", mark + wide("ab") + mark, 6, "?", 0},
    {"unit above 0xFF", wide("a") + "\xb1\x03" + wide("b"), 0, "a?b", 0},
    {"surrogate pair", wide("a") + "\x3d\xd8\x00\xde"s + wide("b"), 0, "a??b", 0},
    {"Latin-1", "\xe9\x00\xff\x00"s, 0, "\xe9\xff", 0},
    {"zero unit", wide("a") + "\0\0"s + wide("b"), 0, "a\0b"s, 0},
    {"odd count", wide("ab") + "c", 0, "ab", 1},
    {"only the mark", mark, 0, "", 0},
    {"one byte", "x", 0, "", 1},
};

class Chunks : public testing::TestWithParam<Chunk> {};

TEST_P(Chunks, BecomeOneBytePerUnit)
{
    const Chunk& c = GetParam();
    fake::Platform& p = fake::reset_file(c.content);
    fake::settings = RunSettings{};
    fake::settings.unicode = true;
    fake::open_file();
    fake::reader.position = c.from;
    EXPECT_EQ(read_loop(fake::settings, &fake::reader), 0);
    out_flush();
    EXPECT_TRUE(support::same_bytes(c.shown, p.output));
    EXPECT_EQ(fake::reader.carried, c.carried);
    EXPECT_EQ(fake::reader.position, c.content.size() - c.carried);
}

INSTANTIATE_TEST_SUITE_P(Utf16, Chunks, testing::ValuesIn(chunks), support::CaseName());

// UTF-16LE units as bytes.
std::string units(std::initializer_list<unsigned> list)
{
    std::string out;
    for (unsigned u : list) {
        out += static_cast<char>(u & 0xFF);
        out += static_cast<char>(u >> 8);
    }
    return out;
}

const std::string emoji = units({0xD83D, 0xDE00});   // U+1F600
const std::string emoji_utf8 = "\xf0\x9f\x98\x80";
const std::string fffd = "\xef\xbf\xbd";
// The first half of the emoji is the last unit of the first read.
// ASCII that takes a case over the length where the conversions take
// several units a step.
const std::string tail = "0123456789abcdefghijklmnopqrstuv";
const std::string split_pair = wide(std::string(read_size / 2 - 1, 'x')) + emoji + wide("b");

struct Conversion {
    const char* name;
    std::string content;
    std::string latin1;   // shown where text_form() is latin1
    std::string utf8;     // shown where it is utf8, and given to convert_text() where converted
    std::size_t carried;  // left for a follow-mode wait to count as seen
};

const Conversion conversions[] = {
    {"ASCII", wide("hi, 7"), "hi, 7", "hi, 7", 0},
    {"Latin-1 letters", wide("caf\xe9 \xff"), "caf\xe9 \xff", "caf\xc3\xa9 \xc3\xbf", 0},
    {"Greek", units({0x3A9, 0x3BC}), "??", "\xce\xa9\xce\xbc", 0},
    {"CJK", units({0x65E5, 0x672C}), "??", "\xe6\x97\xa5\xe6\x9c\xac", 0},
    {"emoji as a pair", wide("a") + emoji + wide("b"), "a??b", "a" + emoji_utf8 + "b", 0},
    {"pair split across two reads", split_pair,
     std::string(read_size / 2 - 1, 'x') + "??b",
     std::string(read_size / 2 - 1, 'x') + emoji_utf8 + "b", 0},
    {"lone high surrogate", units({'a', 0xD83D, 'b'}), "a?b", "a" + fffd + "b", 0},
    {"high surrogate before a pair", units({0xD83D, 0xD83D, 0xDE00}), "???", fffd + emoji_utf8, 0},
    {"lone low surrogate", units({'a', 0xDE00, 'b'}), "a?b", "a" + fffd + "b", 0},
    {"high surrogate at the end of the file", units({'a', 0xD83D}), "a?", "a" + fffd, 2},
    {"high surrogate and an odd byte at the end", units({'a', 0xD83D}) + "c", "a?", "a" + fffd, 3},
    {"zero unit", units({'a', 0, 'b'}), "a\0b"s, "a\0b"s, 0},
    {"mark at position 0 is left out", "\xff\xfe" + wide("hi"), "hi", "hi", 0},
    {"mark elsewhere is a character", wide("a") + "\xff\xfe" + wide("b"), "a?b",
     "a\xef\xbb\xbf" "b", 0},
    // From 20 units on, the conversions take several units a step (16 in
    // UTF-8, with 4 to spare past them).
    {"ASCII over several steps", wide(tail + tail), tail + tail, tail + tail, 0},
    {"Greek among ASCII in a step",
     units({'a', 'b', 0x3A9, 'c', 0x3BC, 'd', 'e', 'f', 'g', 'h'}) + wide(tail),
     "ab?c?defgh" + tail, "ab\xce\xa9" "c\xce\xbc" "defgh" + tail, 0},
    {"CJK among ASCII in a step", units({'x', 0x65E5, 'y', 0x672C, '1', '2', '3', '4', '5'}) + wide(tail),
     "x?y?12345" + tail, "x\xe6\x97\xa5y\xe6\x9c\xac" "12345" + tail, 0},
    {"each length's first and last unit in a step",
     units({0x80, 0x7F, 0x7FF, 0x100, 0x800, 0xFF, 0xFFFF, 0x7F, 'z', 'z', 'z', 'z'}) + wide(tail),
     "\x80\x7f???\xff?\x7fzzzz" + tail,
     "\xc2\x80\x7f\xdf\xbf\xc4\x80\xe0\xa0\x80\xc3\xbf\xef\xbf\xbf\x7fzzzz" + tail, 0},
    {"no ASCII in a step",
     units({0x3A9, 0x65E5, 0xE9, 0x3BC, 0x672C, 0x800, 0x7FF, 0x80, 0xFFFF, 0x100, 0xFF, 0x3A9,
            0x65E5, 0xE9, 0x3BC, 0x672C, 0x7FF, 0x80, 0xFFFF, 0x800, 0x3A9}),
     "??\xe9????\x80??\xff??\xe9???\x80???",
     "\xce\xa9\xe6\x97\xa5\xc3\xa9\xce\xbc\xe6\x9c\xac\xe0\xa0\x80\xdf\xbf\xc2\x80"
     "\xef\xbf\xbf\xc4\x80\xc3\xbf\xce\xa9\xe6\x97\xa5\xc3\xa9\xce\xbc\xe6\x9c\xac"
     "\xdf\xbf\xc2\x80\xef\xbf\xbf\xe0\xa0\x80\xce\xa9", 0},
    {"pair across the middle of a step", wide("aaaaaaa") + emoji + wide("bbbbbbbb") + wide(tail),
     "aaaaaaa??bbbbbbbb" + tail, "aaaaaaa" + emoji_utf8 + "bbbbbbbb" + tail, 0},
    {"pair across the end of a step", wide(std::string(15, 'a')) + emoji + wide(tail),
     std::string(15, 'a') + "??" + tail, std::string(15, 'a') + emoji_utf8 + tail, 0},
    {"lone halves in a step", units({'a', 0xDE00, 'b', 0xD83D, 'c', 'd', 'e', 'f', 'g'}) + wide(tail),
     "a?b?cdefg" + tail, "a" + fffd + "b" + fffd + "cdefg" + tail, 0},
};

// Each case as a whole run without -f would show it: read_loop(fake::settings, &fake::reader), then the
// end of the display.
class Conversions : public testing::TestWithParam<Conversion> {};

TEST_P(Conversions, InEachTextForm)
{
    const Conversion& c = GetParam();
    const struct {
        const char* name;
        TextForm form;
    } forms[] = {{"latin1", TextForm::latin1}, {"utf8", TextForm::utf8},
                 {"converted", TextForm::converted}};
    for (const auto& form : forms) {
        SCOPED_TRACE(form.name);
        fake::Platform& p = fake::reset_file(c.content);
        p.text_form = form.form;
        fake::settings = RunSettings{};
        fake::settings.unicode = true;
        fake::open_file();
        fake::reader.position = 0;
        EXPECT_EQ(read_loop(fake::settings, &fake::reader), 0);
        EXPECT_EQ(fake::reader.carried, c.carried);
        EXPECT_EQ(print_utf16_end(fake::reader), 0);
        out_flush();
        const std::string& expected = form.form == TextForm::latin1 ? c.latin1 : c.utf8;
        const std::string shown_input = c.content.size() > 64
                                            ? std::to_string(c.content.size()) + " bytes"
                                            : support::hex(c.content);
        EXPECT_TRUE(p.output == expected) << "input units: " << shown_input
                                          << "\n  expected: " << support::hex(expected)
                                          << "\n  actual:   " << support::hex(p.output);
        if (form.form == TextForm::converted)
            EXPECT_TRUE(p.converted == expected) << "not all through convert_text()";
        else
            EXPECT_EQ(p.converted, "");
    }
}

INSTANTIATE_TEST_SUITE_P(Utf16, Conversions, testing::ValuesIn(conversions), support::CaseName());

TEST(Utf16, PairSplitAcrossTwoAppendsStaysWhole)
{
    fake::Platform& p = fake::reset();
    p.file_name = "f";
    p.text_form = TextForm::utf8;
    fake::settings = RunSettings{};
    fake::settings.unicode = true;
    fake::open_file();
    fake::reader.position = 0;
    p.content = units({'A', 0xD83D});
    EXPECT_EQ(read_loop(fake::settings, &fake::reader), 0);
    p.on_pause = [&](int n) {
        if (n == 5)
            p.content += units({0xDE00, 'B'});
    };
    wait_for_change(fake::settings, &fake::share, &fake::reader);
    EXPECT_EQ(p.pauses, 5) << "the carried half counts as seen";
    EXPECT_EQ(read_loop(fake::settings, &fake::reader), 0);
    out_flush();
    EXPECT_TRUE(p.output == "A" + emoji_utf8 + "B") << support::hex(p.output);
}

TEST(Utf16, LongTextOverManyReads)
{
    std::string text;
    for (int i = 0; text.size() < 3 * read_size; ++i)
        text += "line " + std::to_string(i) + "\n";
    fake::Platform& p = fake::reset_file(mark + wide(text));
    fake::settings = RunSettings{};
    const char* argv[] = {"ferrik", "-u", "+0", "f"};
    EXPECT_EQ(run_display(4, argv), 0);
    EXPECT_TRUE(support::same_bytes(banner + text, p.output));
}

struct Asked {
    const char* name;
    std::vector<const char*> args;
    std::string content;
    std::string input;
    bool asked;
    std::string shown;   // after the banner and the question
};

// The question goes to a terminal on standard output, and to standard error
// when standard output is a file or pipe.  The answer's whole line is read.
const std::string odd = wide(std::string(300, 'x')) + "!";   // 601 bytes

const Asked asked[] = {
    {"answer y", {"f"}, mark + wide("hello"), "y\n", true, "hello"},
    {"answer Y", {"f"}, mark + wide("hello"), "Y", true, "hello"},
    {"answer yes, then more", {"f"}, mark + wide("hello"), "yes\nls\n", true, "hello"},
    {"answer n shows bytes", {"f"}, mark + wide("hi"), "n\n", true, mark + wide("hi")},
    {"no answer shows bytes", {"f"}, mark + wide("hi"), "", true, mark + wide("hi")},
    {"-u asks nothing", {"-u", "f"}, mark + wide("hello"), "n", false, "hello"},
    {"-u without a mark", {"-u", "f"}, wide("plain"), "", false, "plain"},
    {"no mark, no question", {"f"}, wide("plain"), "y", false, wide("plain")},
    {"big-endian mark is not one", {"f"}, "\xfe\xff\0a"s, "y", false, "\xfe\xff\0a"s},
    {"mark checked whatever the start", {"-2", "f"}, mark + wide("abc"), "y", true, "c"},
    {"odd default start rounds down", {"-u", "f"}, odd, "", false, std::string(200, 'x')},
};

class Asking : public testing::TestWithParam<Asked> {};

TEST_P(Asking, QuestionAndStartPosition)
{
    const Asked& c = GetParam();
    for (bool terminal : {false, true}) {
        SCOPED_TRACE(terminal ? "terminal" : "pipe");
        fake::Platform& p = fake::reset_file(c.content);
        p.input = c.input;
        p.terminal = terminal;
        std::vector<const char*> argv{"ferrik"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        EXPECT_EQ(run_display(static_cast<int>(argv.size()), argv.data()), 0);
        std::string on_stdout = c.asked && terminal ? question : "";
        std::string on_stderr = c.asked && !terminal ? question : "";
        EXPECT_TRUE(support::same_bytes(banner + on_stdout + c.shown, p.output));
        EXPECT_EQ(p.errors, on_stderr);
        std::size_t line = std::min(c.input.find('\n'), c.input.size() - 1) + 1;
        EXPECT_EQ(p.input_used, c.asked ? std::min(line, c.input.size()) : 0u)
            << "the answer's line, and nothing after it, is read";
    }
}

INSTANTIATE_TEST_SUITE_P(Utf16, Asking, testing::ValuesIn(asked), support::CaseName());

TEST(Utf16, UnitSplitAcrossTwoAppendsStaysWhole)
{
    fake::Platform& p = fake::reset();
    p.file_name = "f";
    fake::settings = RunSettings{};
    fake::settings.unicode = true;
    fake::settings.beep = true;
    fake::open_file();
    fake::reader.position = 0;
    p.content = "A";
    EXPECT_EQ(read_loop(fake::settings, &fake::reader), 0);
    p.on_pause = [&](int n) {
        if (n == 5)
            p.content += "\0B\0"s;
    };
    wait_for_change(fake::settings, &fake::share, &fake::reader);
    EXPECT_EQ(p.pauses, 5) << "the carried byte counts as seen";
    EXPECT_EQ(p.beeps, 1);
    EXPECT_EQ(read_loop(fake::settings, &fake::reader), 0);
    out_flush();
    EXPECT_TRUE(support::same_bytes("AB", p.output));
}

// Once output has failed nobody would see the question: the run reports the
// failure without waiting for an answer.
TEST(Utf16, NoQuestionOnceOutputHasFailed)
{
    for (bool terminal : {false, true}) {
        SCOPED_TRACE(terminal ? "terminal" : "pipe");
        fake::Platform& p = fake::reset_file(mark + wide("hello"));
        p.input = "y";
        p.terminal = terminal;
        p.fail_writes = true;
        EXPECT_EQ(fake::run({"f"}), -1);
        EXPECT_EQ(p.input_used, 0u) << "waited for an answer";
        EXPECT_EQ(p.errors, support::message(text::output_failure, {"error"}));
    }
}

// A file cut back to exactly the read position while an odd byte is carried
// has not shrunk below what was shown: nothing is shown again, and the
// units that follow are read from there.
TEST(Utf16, CutToTheReadPositionWhileAByteIsCarried)
{
    fake::Platform& p = fake::reset_file("a\0b"s);
    p.on_pause = [&](int n) {
        if (n == 1)
            p.content.resize(2);
        if (n == 2)
            p.content += "c\0"s;
        if (n == 3) {   // ends the run: the next write fails
            p.content += "d\0"s;
            p.fail_writes = true;
        }
    };
    EXPECT_EQ(fake::run({"-u", "-f", "+0", "f"}), -1);
    EXPECT_TRUE(support::same_bytes(banner + "ac", p.output));
    EXPECT_EQ(p.pauses, 3);
}

// The fast conversions give what the unit-by-unit ones give, on every
// machine (the cross-built legs run this on a big-endian one), from every
// start and to every end of a mix of every kind of unit: ASCII runs, each
// length of UTF-8 at its edges, pairs, lone halves, zeros and the marks.
// The fuzzer (fuzz/utf16_fuzz.cpp) draws far more mixes; this one is fixed.
TEST(Utf16Steps, FastConversionsMatchTheUnitByUnitOnes)
{
    const unsigned kinds[][2] = {
        {0x01, 0x7F}, {0x80, 0xFF}, {0x100, 0x7FF}, {0x800, 0xD7FF}, {0xE000, 0xFFFF},
        {0xD800, 0xDBFF}, {0xDC00, 0xDFFF}, {0, 0}, {0xFEFF, 0xFEFF}, {0xFFFE, 0xFFFE}};
    std::vector<unsigned> units;
    std::uint32_t seed = 12345;
    auto next = [&seed](unsigned below) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % below;
    };
    while (units.size() < 400) {
        unsigned choice = next(16);
        if (choice >= 10) {   // runs, which the steps take 16 units at a time
            for (unsigned n = 1 + next(24); n > 0; --n)
                units.push_back(choice < 13 ? 0x20 + next(0x5F) : 0x100 + next(0xD700));
        } else if (choice == 5 && next(2) == 0) {   // a whole pair
            units.push_back(0xD800 + next(0x400));
            units.push_back(0xDC00 + next(0x400));
        } else {
            const unsigned* range = kinds[choice];
            unsigned edge = next(4);
            units.push_back(edge == 0   ? range[0]
                            : edge == 1 ? range[1]
                                        : range[0] + next(range[1] - range[0] + 1));
        }
    }
    std::string bytes;
    for (unsigned u : units) {
        bytes += static_cast<char>(u & 0xFF);
        bytes += static_cast<char>(u >> 8);
    }
    using Convert = std::size_t (*)(const unsigned char*, std::size_t, unsigned char*);
    auto check = [](const char* form, Convert fast, Convert by_unit, const std::string& input) {
        // Copies of exactly the size the conversions are promised, so that
        // AddressSanitizer sees a step that reads or writes past them.
        std::vector<unsigned char> in(input.begin(), input.end());
        std::size_t count = in.size() / 2;
        std::vector<unsigned char> fast_out(3 * count), plain_out(3 * count);
        std::string actual(reinterpret_cast<const char*>(fast_out.data()),
                           fast(in.data(), count, fast_out.data()));
        std::string expected(reinterpret_cast<const char*>(plain_out.data()),
                             by_unit(in.data(), count, plain_out.data()));
        EXPECT_TRUE(actual == expected) << form << ", " << count << " units: " << support::hex(input)
                                        << "\n" << support::first_difference(expected, actual);
    };
    for (std::size_t n = 0; n <= units.size(); ++n) {
        for (const std::string& part : {bytes.substr(0, 2 * n), bytes.substr(2 * n)}) {
            check("Latin-1", utf16_to_latin1, utf16_to_latin1_by_unit, part);
            utf16_gather_with_ssse3(false);
            check("UTF-8 stored", utf16_to_utf8, utf16_to_utf8_by_unit, part);
            utf16_gather_with_ssse3(true);
            check("UTF-8 gathered", utf16_to_utf8, utf16_to_utf8_by_unit, part);
        }
    }
}

}  // namespace
