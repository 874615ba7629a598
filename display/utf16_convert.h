// The conversions of UTF-16LE units into the text forms of the UTF-16
// display, apart from the display so that a fuzzer can hold the fast ones
// against the plain ones.  The display uses the fast ones alone.
#pragma once

#include <cstddef>

namespace ferrik {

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

/* Whether utf16_to_utf8() may gather its bytes with the byte shuffle of
   SSSE3, where the processor has it (the default), or stores them a unit
   at a time (SSE2 alone), so that a fuzzer can hold both ways. */
void utf16_gather_with_ssse3(bool use);

/* The same two a unit at a time, as plainly as they can be written: what
   the fast ones must give, byte for byte. */
std::size_t utf16_to_latin1_by_unit(const unsigned char* bytes, std::size_t units,
                                    unsigned char* out);
std::size_t utf16_to_utf8_by_unit(const unsigned char* bytes, std::size_t units,
                                  unsigned char* out);

}  // namespace ferrik
