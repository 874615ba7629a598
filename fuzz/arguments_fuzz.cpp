// libFuzzer target for the command line.  The input is the argument vector
// after argv[0]: each argument ends at a NUL byte (the last one may end at
// the end of the input).  For every input the parser must either accept the
// command line, printing nothing and leaving a name of 1 to max_name_length bytes,
// or return 1 for an argument "--help", printing nothing, or print exactly
// one of its messages and return -1.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "cli/arguments.h"
#include "output/output.h"
#include "platform/platform.h"
#include "tests/support/fake_platform.h"
#include "text/texts.h"

using namespace ferrik;

namespace {

// The parser's messages, each with at most one placeholder.
const std::string_view messages[] = {
    text::more_than_one_offset, text::invalid_number_plus, text::invalid_number_minus,
    text::invalid_option_plus, text::invalid_option_minus, text::lone_minus,
    text::duplicate_f, text::duplicate_b, text::duplicate_u, text::name_too_long,
    text::duplicate_name, text::name_not_specified, text::no_name, text::offset_too_big,
};

std::string quoted(const std::string& s)
{
    std::string r = "\"";
    for (unsigned char c : s) {
        if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
            r += static_cast<char>(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            r += hex;
        }
    }
    return r + "\"";
}

[[noreturn]] void fail(const char* what, const std::vector<std::string>& args,
                       int result, const std::string& output)
{
    std::fprintf(stderr, "arguments_fuzz: %s\n  arguments:", what);
    for (const std::string& a : args)
        std::fprintf(stderr, " %s", quoted(a).c_str());
    std::fprintf(stderr, "\n  result:    %d\n  output:    %s\n", result, quoted(output).c_str());
    std::abort();
}

// True when `output` is the message `format` with its placeholder, if any,
// filled from one of the arguments, as the parser fills it: %s with the
// argument after its sign, %c with the character after the sign.
bool is_message(std::string_view format, const std::string& output,
                const std::vector<std::string>& args)
{
    std::size_t at = format.find('%');
    if (at == std::string_view::npos)
        return output == format;
    const char conversion = format[at + 1];
    const std::string_view before = format.substr(0, at), after = format.substr(at + 2);
    std::size_t b = before.size(), a = after.size();
    if (output.size() < b + a || output.compare(0, b, before) != 0 ||
        output.compare(output.size() - a, a, after) != 0)
        return false;
    std::string middle = output.substr(b, output.size() - b - a);
    for (const std::string& arg : args) {
        if (arg.empty())
            continue;
        if (conversion == 's' && middle == arg.substr(1))
            return true;
        if (conversion == 'c' && middle == std::string(1, arg.c_str()[1]))
            return true;
    }
    return false;
}

// True when `name` is what a file argument gives: the argument itself, or
// an argument with an opening quote, taken up to its next quote.
bool is_file_argument(const char* name, const std::vector<std::string>& args)
{
    for (const std::string& arg : args) {
        if (arg == name)
            return true;
        if (!arg.empty() && arg[0] == '"' && arg.substr(1, arg.find('"', 1) - 1) == name)
            return true;
    }
    return false;
}

// How many arguments are the flag `letter`, in either case.
int flag_count(const std::vector<std::string>& args, char letter)
{
    int n = 0;
    for (const std::string& arg : args)
        if (arg.size() == 2 && arg[0] == '-' && (arg[1] | 0x20) == letter)
            ++n;
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::vector<std::string> args;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= size; ++i) {
        if (i == size ? i > start : data[i] == 0) {
            args.emplace_back(reinterpret_cast<const char*>(data) + start, i - start);
            start = i + 1;
        }
    }
    std::vector<const char*> argv{"ferrik"};
    for (const std::string& a : args)
        argv.push_back(a.c_str());

    fake::Platform& p = fake::reset();

    // As the run driver hands it over: every field at its initial value.
    RunSettings settings{};

    int result = parse_arguments(static_cast<int>(argv.size()), argv.data(), settings);
    out_flush();
    const std::string& output = p.output;

    if (result == 0) {
        if (!output.empty())
            fail("accepted, yet printed something", args, result, output);
        std::size_t length = strnlen(settings.file_name, sizeof settings.file_name);
        if (length == 0 || length > static_cast<std::size_t>(max_name_length))
            fail("accepted with a file name that is empty or too long", args, result, output);
        if (!is_file_argument(settings.file_name, args))
            fail("accepted with a file name that is no argument", args, result,
                 settings.file_name);
        if (settings.offset_given &&
            ((settings.origin != '+' && settings.origin != '-') || settings.offset > 4294967295u))
            fail("accepted with a bad offset", args, result, output);
        if (settings.follow != (flag_count(args, 'f') == 1) ||
            settings.beep != (flag_count(args, 'b') == 1) ||
            settings.unicode != (flag_count(args, 'u') == 1))
            fail("accepted with flags that the arguments did not give", args, result, output);
    } else if (result == -1) {
        // The whole output must be one message: two would match none.
        bool known = false;
        for (std::string_view m : messages)
            known = known || is_message(m, output, args);
        if (!known)
            fail("refused with an unknown message", args, result, output);
    } else if (result == 1) {
        bool asked = false;
        for (const std::string& arg : args)
            asked = asked || arg == "--help";
        if (!asked || !output.empty())
            fail("help without \"--help\", or with output", args, result, output);
    } else {
        fail("result is neither 0, 1 nor -1", args, result, output);
    }
    return 0;
}
