// The conversions of UTF-16LE units into the text forms of the UTF-16
// display, apart from the display so that they build and are tested alone
// (a fuzzer holds the fast ones against the plain ones).  The display uses
// the fast ones alone.  They read the units byte by byte, so they give the
// same on a machine of either byte order.
#pragma once

#include <cstddef>

namespace ferrik {

// What stands for a surrogate without its other half.
inline constexpr char32_t replacement = 0xFFFD;

/* The unit at index `i` of the little-endian units at `bytes`. */
inline unsigned unit_at(const unsigned char* bytes, std::size_t i)
{
    return bytes[2 * i] | bytes[2 * i + 1] << 8;
}

/* Whether `unit` is the first half of a surrogate pair. */
inline bool is_high(unsigned unit)
{
    return unit >= 0xD800 && unit <= 0xDBFF;
}

/* Whether `unit` is the second half of a surrogate pair. */
inline bool is_low(unsigned unit)
{
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

/* Writes `c` as UTF-8 at `out` (1 to 4 bytes) and returns the end. */
inline unsigned char* put_utf8(unsigned char* out, char32_t c)
{
    if (c < 0x80) {
        *out++ = static_cast<unsigned char>(c);
    } else if (c < 0x800) {
        *out++ = static_cast<unsigned char>(0xC0 | c >> 6);
        *out++ = static_cast<unsigned char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        *out++ = static_cast<unsigned char>(0xE0 | c >> 12);
        *out++ = static_cast<unsigned char>(0x80 | (c >> 6 & 0x3F));
        *out++ = static_cast<unsigned char>(0x80 | (c & 0x3F));
    } else {
        *out++ = static_cast<unsigned char>(0xF0 | c >> 18);
        *out++ = static_cast<unsigned char>(0x80 | (c >> 12 & 0x3F));
        *out++ = static_cast<unsigned char>(0x80 | (c >> 6 & 0x3F));
        *out++ = static_cast<unsigned char>(0x80 | (c & 0x3F));
    }
    return out;
}

/*
** Each of these converts `units` whole UTF-16LE units (2 * units bytes at
** `bytes`) and writes the result to `out`, which has room for 3 bytes per
** unit and may be written anywhere within that room.  Returns the bytes
** of the result.
**
** Latin-1: one byte per unit, a unit up to 0xFF as that byte, any other
** (each half of a pair included) as '?'.
*/
std::size_t utf16_to_latin1(const unsigned char* bytes, std::size_t units, unsigned char* out);

/* UTF-8: a surrogate pair as the one character it encodes, a surrogate
   without its other half (at the end of `units` too) as U+FFFD. */
std::size_t utf16_to_utf8(const unsigned char* bytes, std::size_t units, unsigned char* out);

/* Whether utf16_to_utf8() may gather its bytes with a byte shuffle (SSSE3
   on x86-64), where the processor has one (the default), or stores them a
   unit at a time, so that a fuzzer can hold both ways.  Where the build has
   no such shuffle, it always stores them. */
void utf16_gather_with_ssse3(bool use);

/* The same two a unit at a time, as plainly as they can be written: what
   the fast ones must give, byte for byte. */
std::size_t utf16_to_latin1_by_unit(const unsigned char* bytes, std::size_t units,
                                    unsigned char* out);
std::size_t utf16_to_utf8_by_unit(const unsigned char* bytes, std::size_t units,
                                  unsigned char* out);

}  // namespace ferrik
