// Command-line parser and usage text.
#include "cli/arguments.h"

#include <cstring>
#include <string_view>

#include "output/output.h"
#include "text/texts.h"

namespace ferrik {
namespace {

constexpr int max_digits = 10;
constexpr std::uint64_t max_offset = 4294967295u;

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

// True when `text` is `letter` alone, in either case.
bool is_flag(const char* text, char letter)
{
    return (text[0] == letter || text[0] == letter - 'a' + 'A') && text[1] == '\0';
}

// Takes "+nnn" or "-nnn" whose sign is at argument[0] and whose second
// character is already known to be a digit.
int take_offset(const char* argument, RunSettings& settings)
{
    if (settings.offset_given) {
        out_message(text::more_than_one_offset);
        return -1;
    }
    int error = 0;
    std::uint64_t value = parse_offset_number(argument + 1, &error);
    if (error != 0) {
        if (argument[0] == '+')
            out_message(text::invalid_number_plus, argument + 1);
        else
            out_message(text::invalid_number_minus, argument + 1);
        return -1;
    }
    settings.offset = value;
    settings.origin = argument[0];
    settings.offset_given = true;
    return 0;
}

int take_plus(const char* argument, RunSettings& settings)
{
    if (!is_digit(argument[1])) {
        out_message(text::invalid_option_plus, argument[1]);
        return -1;
    }
    return take_offset(argument, settings);
}

// Sets `flag`, or reports it as given twice.
int take_flag(bool& flag, const char* message)
{
    if (flag) {
        out_message("%s", message);
        return -1;
    }
    flag = true;
    return 0;
}

int take_minus(const char* argument, RunSettings& settings)
{
    const char* rest = argument + 1;
    if (std::strcmp(rest, "-help") == 0)
        return 1;
    if (rest[0] == '\0') {
        out_message(text::lone_minus);
        return -1;
    }
    if (is_flag(rest, 'f'))
        return take_flag(settings.follow, text::duplicate_f);
    if (is_flag(rest, 'b'))
        return take_flag(settings.beep, text::duplicate_b);
    if (is_flag(rest, 'u'))
        return take_flag(settings.unicode, text::duplicate_u);
    if (!is_digit(rest[0])) {
        out_message(text::invalid_option_minus, rest);
        return -1;
    }
    return take_offset(argument, settings);
}

bool too_long(std::string_view name)
{
    return name.size() > static_cast<std::size_t>(max_name_length);
}

// A name that reached us with an escaped opening quote: taken up to the
// next quote as it stands, without composition.
int take_quoted_name(const char* argument, RunSettings& settings)
{
    if (argument[1] == '"' || argument[1] == '\0')
        return 0;
    std::string_view name(argument + 1);
    name = name.substr(0, name.find('"'));
    if (too_long(name)) {
        out_message(text::name_too_long);
        return -1;
    }
    std::memcpy(settings.file_name, name.data(), name.size());
    settings.file_name[name.size()] = '\0';
    return 0;
}

int take_file_name(const char* argument, RunSettings& settings)
{
    if (settings.file_name[0] != '\0') {
        out_message(text::duplicate_name);
        return -1;
    }
    if (argument[0] == '\0')
        return 0;
    if (argument[0] == '"' && quoted_names)
        return take_quoted_name(argument, settings);
    int result = compose_file_name(argument, settings.file_name);
    if (result == -1)
        out_message(text::name_not_specified);
    else if (result == -2)
        out_message(text::name_too_long);
    return result == 0 ? 0 : -1;
}

}  // namespace

int parse_arguments(int argc, const char* const* argv, RunSettings& settings)
{
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        int result;
        if (help_switch[0] != '\0' && std::strcmp(argument, help_switch) == 0)
            result = 1;
        else if (argument[0] == '+')
            result = take_plus(argument, settings);
        else if (argument[0] == '-')
            result = take_minus(argument, settings);
        else
            result = take_file_name(argument, settings);
        if (result != 0)
            return result > 0 ? 1 : -1;
    }
    if (settings.file_name[0] == '\0') {
        out_message(text::no_name);
        return -1;
    }
    if (settings.offset > max_offset) {
        out_message(text::offset_too_big);
        return -1;
    }
    return 0;
}

std::uint64_t parse_offset_number(const char* text, int* error)
{
    char digits[16];
    int count = 0;
    while (is_digit(text[count])) {
        if (count == max_digits) {
            *error = -1;
            return 0;
        }
        digits[count] = text[count];
        ++count;
    }
    if (text[count] != '\0') {
        *error = -1;
        return 0;
    }
    std::uint64_t value = 0;
    for (int i = 0; i < count; ++i)
        value = value * 10 + static_cast<std::uint64_t>(digits[i] - '0');
    *error = 0;
    return value;
}

// Only the last part of the name is looked at, to see that there is one: a
// name that fits is copied as it stands, and one that does not is refused
// rather than shortened into the name of some other file.  Names are bytes
// on POSIX and UTF-8 on Windows: neither puts a separator byte inside a
// character, so every such byte is one.
int compose_file_name(const char* argument, char* destination)
{
    std::size_t start = drive_paths && argument[0] != '\0' && argument[1] == ':' ? 2 : 0;
    std::size_t base = start;
    std::size_t length = start;
    for (; argument[length] != '\0'; ++length)
        if (argument[length] == '/' || (drive_paths && argument[length] == '\\'))
            base = length + 1;
    if (length == base)
        return -1;
    if (too_long(std::string_view(argument, length)))
        return -2;
    std::memcpy(destination, argument, length + 1);
    return 0;
}

void print_usage()
{
    out_message(text::usage);
}

}  // namespace ferrik
