/*
 * Implements the shared test helpers: the bytes tests build files from, the program's texts with
 * their placeholders filled, a parse of the writer's closing summary, what the UTF-16 display
 * shows of a file, and a report of where two byte strings part. first_difference() builds that
 * report from hex_line() around the first mismatch, and same_bytes() turns it into a GoogleTest
 * assertion. Failures in message() and test setup go through ADD_FAILURE, so a bad call fails the
 * running test without stopping it.
 */
#include "tests/support/support.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

using namespace std::string_literals;

namespace support {

namespace {

constexpr std::size_t context = 16;   // bytes shown on each side of a difference

// `s` from `from` to `to` as hex, the byte at `mark` in brackets, and the
// same bytes beside it with anything unprintable as '.'.
std::string hex_line(const std::string& s, std::size_t from, std::size_t to, std::size_t mark)
{
    std::string hex, chars;
    for (std::size_t i = from; i < to && i < s.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        char byte[8];
        // " [ff]" is five characters plus the NUL, so the buffer of 8 always holds one byte's
        // entry.
        std::snprintf(byte, sizeof byte, i == mark ? " [%02x]" : " %02x", c);
        hex += byte;
        chars += c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '.';
    }
    // A mark at or past the end of `s` means this side ran out there, so "[end]" shows that it is
    // the shorter one.
    if (mark >= s.size())
        hex += " [end]";
    return hex + "  |" + chars + "|";
}

}  // namespace

std::string message(std::string_view format, std::initializer_list<std::string_view> fills)
{
    std::string out;
    const std::string_view* fill = fills.begin();
    for (std::size_t i = 0; i < format.size(); ++i) {
        // Only "%s" and "%c" take a fill; a '%' before any other character, or as the last byte,
        // is copied as it is, so "%%s" keeps the first '%' and fills the "%s" after it.
        const bool placeholder = format[i] == '%' && i + 1 < format.size() &&
                                 (format[i + 1] == 's' || format[i + 1] == 'c');
        if (!placeholder) {
            out += format[i];
            continue;
        }
        if (fill == fills.end()) {
            ADD_FAILURE() << "no fill for the placeholder at byte " << i << " of \"" << format << "\"";
            // What was built up to the unfilled placeholder is returned, so the caller still has
            // something to compare against.
            return out;
        }
        if (format[i + 1] == 'c' && fill->size() != 1)
            ADD_FAILURE() << "%c of \"" << format << "\" filled with \"" << *fill << "\"";
        out += *fill++;
        ++i;
    }
    if (fill != fills.end())
        ADD_FAILURE() << (fills.end() - fill) << " fills left over for \"" << format << "\"";
    return out;
}

std::string test_name(std::string_view name)
{
    std::string out;
    bool gap = false;
    for (char c : name) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
            // An underscore is added only before the next letter or digit and never at the start,
            // so leading and trailing runs vanish: " two names! " gives two_names.
            if (gap && !out.empty())
                out += '_';
            out += c;
            gap = false;
        } else {
            gap = true;
        }
    }
    return out;
}

std::string pattern(std::size_t n)
{
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>((i * 7 + i / 256) & 0xFF);
    return s;
}

std::string every_byte(std::size_t n)
{
    // The std::string literal keeps the three NULs, which a plain char pointer would end at.
    return pattern(n) + "\r\n\r\n\0\0\0end"s;
}

std::string wide(const std::string& s)
{
    std::string w;
    for (char c : s) {
        w += c;
        w += '\0';
    }
    return w;
}

std::string utf16le(const std::string& utf8)
{
    std::string w;
    auto put = [&](char32_t unit) {
        w += static_cast<char>(unit & 0xFF);
        w += static_cast<char>(unit >> 8);
    };
    for (std::size_t i = 0; i < utf8.size();) {
        auto byte = [&](std::size_t k) { return static_cast<unsigned char>(utf8[i + k]); };
        char32_t c = byte(0);
        // A lead byte below 0xC0 is taken as a whole character; the input is assumed valid, so
        // continuation bytes are never met here.
        std::size_t length = c < 0xC0 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        // The lead byte's length bits are masked off: 0x1F for two bytes, 0x0F for three, 0x07 for
        // four; "é" (C3 A9) gives 0x03 << 6 | 0x29 = 0xE9.
        c &= length == 1 ? 0x7F : 0x3F >> (length - 1);
        for (std::size_t k = 1; k < length; ++k)
            c = c << 6 | (byte(k) & 0x3F);
        i += length;
        if (c >= 0x10000) {
            // U+1F600 gives 0xF600 after the subtraction, so 0xD83D then 0xDE00.
            put(0xD800 + ((c - 0x10000) >> 10));
            put(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            put(c);
        }
    }
    return w;
}

std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

WriterSaid parse_said(const std::string& out)
{
    WriterSaid said;
    std::istringstream in(out);
    std::string field;
    while (in >> field) {
        std::size_t eq = field.find('=');
        if (eq == std::string::npos)
            continue;
        std::string key = field.substr(0, eq);
        // A value that is not a number throws from std::stol; keys other than the four below are
        // ignored.
        long value = std::stol(field.substr(eq + 1));
        if (key == "lines")
            said.lines = value;
        else if (key == "files")
            said.files = value;
        else if (key == "rotated_after")
            said.rotated_after.push_back(value);
        else if (key == "truncated_after")
            said.truncated_after.push_back(value);
    }
    return said;
}

namespace {

// Each whole unit of `bytes` from file position `position` through `byte`.
template <typename Byte>
std::string each_unit(const std::string& bytes, std::uint64_t position, Byte byte)
{
    // compare() on a string shorter than two bytes simply differs, so a one-byte input is not
    // taken for a byte-order mark.
    std::size_t start = position == 0 && bytes.compare(0, 2, "\xff\xfe") == 0 ? 2 : 0;
    std::string shown;
    // Each unit is little-endian, and a last odd byte is dropped by the i + 1 bound.
    for (std::size_t i = start; i + 1 < bytes.size(); i += 2)
        shown += byte(static_cast<unsigned char>(bytes[i]) |
                      static_cast<unsigned char>(bytes[i + 1]) << 8);
    return shown;
}

// The characters of code page 1252's bytes 0x80 to 0x9F; 0 where the byte
// stands for the C1 control of its own value.
constexpr char16_t cp1252_high[32] = {
    0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0, 0x017D, 0,
    0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E, 0x0178,
};

}  // namespace

std::string utf16_view(const std::string& bytes, std::uint64_t position)
{
    return each_unit(bytes, position, [](unsigned unit) {
        return unit <= 0xFF ? static_cast<char>(unit) : '?';
    });
}

std::string utf16_view_1252(const std::string& bytes, std::uint64_t position)
{
    return each_unit(bytes, position, [](unsigned unit) {
        for (unsigned b = 0; b < 32; ++b)
            if (unit == (cp1252_high[b] != 0 ? cp1252_high[b] : 0x80 + b))
                return static_cast<char>(0x80 + b);
        // Units 0x80 to 0x9F that were not matched above, such as U+0080, become '?', since the
        // code page spends those bytes on other characters.
        return unit < 0x80 || (unit >= 0xA0 && unit <= 0xFF) ? static_cast<char>(unit) : '?';
    });
}

std::string arguments(const std::vector<std::string>& args)
{
    std::string r;
    for (const std::string& a : args) {
        r += r.empty() ? "[" : " [";
        for (unsigned char c : a) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            // "\x%02x" needs five bytes with its NUL, well inside the buffer.
            r += c >= 0x20 && c < 0x7F ? std::string(1, static_cast<char>(c)) : hex;
        }
        r += "]";
    }
    return r;
}

std::string first_difference(const std::string& expected, const std::string& actual)
{
    // With both ends given, mismatch stops at the shorter string's end, so when one is a prefix of
    // the other `at` is that shorter size.
    auto [e, a] = std::mismatch(expected.begin(), expected.end(), actual.begin(), actual.end());
    if (e == expected.end() && a == actual.end())
        return "";
    std::size_t at = static_cast<std::size_t>(e - expected.begin());
    // The window starts 16 bytes before the difference but never before byte 0: a difference at
    // byte 40 shows bytes 24 to 55.
    std::size_t from = at > context ? at - context : 0;
    return "first difference at byte " + std::to_string(at) + " (expected " +
           std::to_string(expected.size()) + " bytes, actual " + std::to_string(actual.size()) +
           ")\n  expected from byte " + std::to_string(from) + ": " +
           hex_line(expected, from, at + context, at) + "\n  actual from byte   " +
           std::to_string(from) + ": " + hex_line(actual, from, at + context, at);
}

testing::AssertionResult same_bytes(const std::string& expected, const std::string& actual)
{
    std::string difference = first_difference(expected, actual);
    if (difference.empty())
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << difference;
}

std::string hex(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += out.empty() ? "" : " ";
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

}  // namespace support
