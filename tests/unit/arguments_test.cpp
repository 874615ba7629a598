// The command line: which message a user sees, and what a good one decides.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/arguments.h"
#include "output/output.h"
#include "tests/support/fake_platform.h"
#include "tests/support/expected.h"
#include "tests/support/support.h"

using namespace ferrik;
using namespace std::string_view_literals;
using support::message;

namespace {

using support::PrintTo;

// Holds what one call to parse_arguments gives back: its return code, every byte the fake platform
// received as output, and the settings it filled.
struct Parsed {
    int result;
    std::string message;
    RunSettings settings;
};

// Runs parse_arguments as a program would: the fake platform is reset first so output from an
// earlier case cannot leak in, and argv is rebuilt with the program name in front.
Parsed parse(std::vector<std::string> args)
{
    fake::reset();
    std::vector<const char*> argv{"ferrik"};
    for (const std::string& a : args)
        argv.push_back(a.c_str());
    Parsed p{};
    // argc counts the program name, so {"-f", "x"} becomes argc 3 with the arguments at indexes 1
    // and 2; the c_str pointers stay valid because args, taken by value, lives until return.
    p.result = parse_arguments(static_cast<int>(argv.size()), argv.data(), p.settings);
    // Flushed before the output is read, so that any text still held by the output layer reaches
    // the fake platform and is counted.
    out_flush();
    p.message = fake::get().output;
    return p;
}

// One rejected command line: a case name for the trace, the arguments after the program name, and
// the single message expected, byte for byte.
struct Rejected {
    const char* name;
    std::vector<std::string> args;
    std::string message;
};

// The fake platform takes names of up to 4095 bytes, as POSIX systems do.
const std::string too_long_name(4096, 'n');

// Edges worth knowing: eleven digits are an invalid number rather than too big; 4294967296 is one
// past the largest accepted offset; a missing name is reported before an oversized offset, and a
// bad option before a second offset; 4094 d's plus "/f" make 4096 bytes, one over the limit; an
// empty argument after the name counts as a second name; "+" alone reports its missing letter as
// one NUL byte.
const Rejected rejected[] = {
    {"no arguments", {}, message(text::no_name)},
    {"only flags", {"-f", "-b"}, message(text::no_name)},
    {"lone plus", {"+", "f"}, message(text::invalid_option_plus, {"\0"sv})},
    {"plus letter", {"+x", "f"}, message(text::invalid_option_plus, {"x"})},
    {"lone minus", {"-", "f"}, message(text::lone_minus)},
    {"minus word", {"-x", "f"}, message(text::invalid_option_minus, {"x"})},
    {"two flags in one", {"-fb", "f"}, message(text::invalid_option_minus, {"fb"})},
    {"duplicate f in either case", {"-f", "-F", "f"}, message(text::duplicate_f)},
    {"duplicate b", {"-b", "f", "-b"}, message(text::duplicate_b)},
    {"duplicate u", {"-u", "-u", "f"}, message(text::duplicate_u)},
    {"minus digits then letter", {"-5x", "f"}, message(text::invalid_number_minus, {"5x"})},
    {"plus digits then letter", {"+12k", "f"}, message(text::invalid_number_plus, {"12k"})},
    {"eleven digits", {"-12345678901", "f"}, message(text::invalid_number_minus, {"12345678901"})},
    {"high byte after digits", {"+1\xe9", "f"}, message(text::invalid_number_plus, {"1\xe9"})},
    {"second offset", {"+5", "-6", "f"}, message(text::more_than_one_offset)},
    {"bad option before second offset", {"+5", "+x", "f"}, message(text::invalid_option_plus, {"x"})},
    {"offset too big", {"+4294967296", "f"}, message(text::offset_too_big)},
    {"missing name before big offset", {"+9999999999"}, message(text::no_name)},
    {"two names", {"a", "b"}, message(text::duplicate_name)},
    {"empty after name", {"a", ""}, message(text::duplicate_name)},
    {"trailing slash", {"dir/"}, message(text::name_not_specified)},
    {"name of 4096", {too_long_name}, message(text::name_too_long)},
    {"quote and 4096", {"\"" + too_long_name}, message(text::name_too_long)},
    {"a quote is a name like any other", {"\"\"", "f"}, message(text::duplicate_name)},
    {"long directory", {std::string(4094, 'd') + "/f"}, message(text::name_too_long)},
    // Only "--help" asks for help; the other spellings keep their messages.
    {"dash h", {"-h"}, message(text::invalid_option_minus, {"h"})},
    {"dash question mark", {"-?"}, message(text::invalid_option_minus, {"?"})},
    {"dash help", {"-help"}, message(text::invalid_option_minus, {"help"})},
    {"double dash HELP in capitals", {"--HELP"}, message(text::invalid_option_minus, {"-HELP"})},
    {"an error before --help", {"-x", "--help"}, message(text::invalid_option_minus, {"x"})},
};

class Rejecting : public testing::TestWithParam<Rejected> {};

// Every rejected line must return -1 and print exactly its one message, with nothing before or
// after it.
TEST_P(Rejecting, PrintsOneMessage)
{
    const Rejected& c = GetParam();
    // The trace names the case and its arguments so a failing row can be found in the table.
    SCOPED_TRACE(std::string(c.name) + ": " + support::arguments(c.args));
    Parsed p = parse(c.args);
    EXPECT_EQ(p.result, -1);
    // Compared byte for byte, since some expected messages hold a NUL or a byte above 0x7F.
    EXPECT_TRUE(support::same_bytes(c.message, p.message));
}

INSTANTIATE_TEST_SUITE_P(Arguments, Rejecting, testing::ValuesIn(rejected), support::CaseName());

// One accepted command line and the settings it must produce; origin and offset matter only when
// offset_given is set.
struct Accepted {
    const char* name;
    std::vector<std::string> args;
    std::string file_name;
    bool offset_given;
    char origin;
    std::uint64_t offset;
    bool follow, beep, unicode;
};

// One byte under too_long_name: the longest name the parser still accepts.
const std::string longest_name(4095, 'n');

// Here "-400" is an offset, not an unknown option; ten digits pass even when most are leading
// zeros; 4294967295 is the largest offset; an empty argument before the name is ignored, though
// one after it is rejected as a second name; upper-case flags set follow, beep and unicode.
const Accepted accepted[] = {
    {"plain name", {"app.log"}, "app.log", false, 0, 0, false, false, false},
    {"flags after name", {"f", "-f", "-400"}, "f", true, '-', 400, true, false, false},
    {"flags before name", {"-400", "-f", "f"}, "f", true, '-', 400, true, false, false},
    {"upper-case flags", {"-F", "-B", "-U", "f"}, "f", false, 0, 0, true, true, true},
    {"ten digits with zeros", {"-0000000001", "f"}, "f", true, '-', 1, false, false, false},
    {"largest offset", {"+4294967295", "f"}, "f", true, '+', 4294967295u, false, false, false},
    {"zero", {"+0", "f"}, "f", true, '+', 0, false, false, false},
    {"empty before name", {"", "f"}, "f", false, 0, 0, false, false, false},
    {"final dot kept", {"file."}, "file.", false, 0, 0, false, false, false},
    // POSIX: a colon and a backslash are ordinary characters of a name.
    {"a name ending in a colon", {"a:"}, "a:", false, 0, 0, false, false, false},
    {"a bare drive is a name", {"C:"}, "C:", false, 0, 0, false, false, false},
    {"a name ending in a backslash", {"x\\"}, "x\\", false, 0, 0, false, false, false},
    {"drive and path", {"C:\\logs\\app.log"}, "C:\\logs\\app.log", false, 0, 0, false, false, false},
    {"drive relative", {"C:app"}, "C:app", false, 0, 0, false, false, false},
    {"dot in directory", {"a.d/file"}, "a.d/file", false, 0, 0, false, false, false},
    {"hidden file", {".txt"}, ".txt", false, 0, 0, false, false, false},
    {"hidden file after a drive", {"C:.env"}, "C:.env", false, 0, 0, false, false, false},
    {"hidden file in a directory", {"dir\\.profile"}, "dir\\.profile", false, 0, 0, false, false, false},
    {"name of 4095", {longest_name}, longest_name, false, 0, 0, false, false, false},
    // POSIX: a double quote is an ordinary character of a name.
    {"quotes in a name", {"\"my file\"x"}, "\"my file\"x", false, 0, 0, false, false, false},
    {"a lone quote", {"\""}, "\"", false, 0, 0, false, false, false},
    // POSIX has no "/?": it names the file ? in the root.
    {"slash question mark", {"/?"}, "/?", false, 0, 0, false, false, false},
};

class Accepting : public testing::TestWithParam<Accepted> {};

// A good line returns 0, prints nothing and fills every field; origin and offset are compared only
// when an offset was given, so otherwise their values go unchecked.
TEST_P(Accepting, FillsTheSettings)
{
    const Accepted& c = GetParam();
    Parsed p = parse(c.args);
    SCOPED_TRACE(std::string(c.name) + ": " + support::arguments(c.args));
    EXPECT_EQ(p.result, 0);
    EXPECT_EQ(p.message, "");
    EXPECT_EQ(p.settings.file_name, c.file_name);
    EXPECT_EQ(p.settings.offset_given, c.offset_given);
    if (c.offset_given) {
        EXPECT_EQ(p.settings.origin, c.origin);
        EXPECT_EQ(p.settings.offset, c.offset);
    }
    EXPECT_EQ(p.settings.follow, c.follow);
    EXPECT_EQ(p.settings.beep, c.beep);
    EXPECT_EQ(p.settings.unicode, c.unicode);
}

INSTANTIATE_TEST_SUITE_P(Arguments, Accepting, testing::ValuesIn(accepted), support::CaseName());

// Help is asked for once the walk reaches "--help", whatever came before
// it without error and whatever follows; nothing is printed by the parser.
struct HelpCase {
    const char* name;
    std::vector<std::string> args;
};

// Beside "an error before --help" among the rejected rows, the last case shows that order decides:
// an error met before --help wins, but one after it is never reported.
const HelpCase help_cases[] = {
    {"alone", {"--help"}},
    {"after a name and flags", {"f", "-f", "+5", "--help"}},
    {"before an error", {"--help", "-x"}},
};

class AskingForHelp : public testing::TestWithParam<HelpCase> {};

TEST_P(AskingForHelp, PrintsNothingAndSaysSo)
{
    const HelpCase& c = GetParam();
    SCOPED_TRACE(std::string(c.name) + ": " + support::arguments(c.args));
    Parsed p = parse(c.args);
    // 1 marks a request for help, apart from 0 for a normal parse and -1 for an error.
    EXPECT_EQ(p.result, 1);
    EXPECT_EQ(p.message, "");
}

INSTANTIATE_TEST_SUITE_P(Arguments, AskingForHelp, testing::ValuesIn(help_cases),
                         support::CaseName());

// print_usage alone, after a reset, must write exactly the expected usage text.
TEST(Arguments, UsageTextIsExact)
{
    fake::reset();
    print_usage();
    out_flush();
    EXPECT_TRUE(support::same_bytes(expected::usage, fake::get().output));
}

}  // namespace
