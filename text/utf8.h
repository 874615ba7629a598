// The one rule for cutting UTF-8 text into pieces: a piece ends on a whole
// character, so that nothing that converts it is ever handed half of one.
#pragma once

#include <cstddef>

namespace ferrik {

/* The length of the UTF-8 character that starts with `lead`; 1 for a byte
   that starts none. */
constexpr std::size_t utf8_length(unsigned char lead)
{
    return lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
}

/*
** Returns how many of the `count` bytes at `text` end on a whole character:
** `count` less a character cut at the end.  Bytes that are not UTF-8 at all
** (nothing but continuation bytes) are taken as they are.
*/
constexpr std::size_t whole_characters(const char* text, std::size_t count)
{
    std::size_t start = count;
    while (start > 0 && count - start < 4 &&
           (static_cast<unsigned char>(text[start - 1]) & 0xC0) == 0x80)
        --start;
    if (start == 0)
        return count;
    std::size_t length = utf8_length(static_cast<unsigned char>(text[start - 1]));
    return count - (start - 1) < length ? start - 1 : count;
}

}  // namespace ferrik
