// The steps of the fast UTF-16 conversions, shared by utf16_convert.cpp
// and the file of the processor's byte shuffle (utf16_gather_x86.cpp on
// x86-64, utf16_gather_none.cpp elsewhere; CMake picks one).  Nothing else
// includes this.
//
// A step takes 8 or 16 units, each unit a 16-bit lane of a vector of the
// compiler's (SSE2 on x86-64, NEON on arm64, the vector facility on s390x,
// plain integers where there is none).  Lanes hold the units' values, which
// load_units() takes from their little-endian bytes whatever the machine's
// byte order, so every step but the bytes' last stores works on values.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "display/utf16_convert.h"

namespace ferrik::utf16_steps {

// 8 units in 16-bit lanes, and 8 low bytes.
using UnitVector = std::uint16_t __attribute__((vector_size(16)));
using ByteVector = std::uint8_t __attribute__((vector_size(8)));
constexpr std::size_t vector_units = 8;
constexpr std::size_t block_units = 2 * vector_units;
// Units kept past a step of the UTF-8 conversion: their room of 3 bytes
// each takes the stores past the step's result, which reach 12 bytes past.
constexpr std::size_t reserve_units = 4;

constexpr bool big_endian = std::endian::native == std::endian::big;

// The lanes of `v` with their two bytes swapped: between the units' values
// and their little-endian bytes on a big-endian machine.
[[gnu::always_inline]] inline UnitVector swap_bytes(UnitVector v)
{
    return v << 8 | v >> 8;
}

// The values of the 8 units at `bytes`.
[[gnu::always_inline]] inline UnitVector load_units(const unsigned char* bytes)
{
    UnitVector units;
    std::memcpy(&units, bytes, sizeof units);
    if constexpr (big_endian)
        units = swap_bytes(units);
    return units;
}

// Whether any lane of `v` is not zero.
[[gnu::always_inline]] inline bool any_lane(UnitVector v)
{
    std::uint64_t halves[2];
    std::memcpy(halves, &v, sizeof halves);
    return (halves[0] | halves[1]) != 0;
}

[[gnu::always_inline]] inline bool all_ascii(UnitVector units)
{
    return !any_lane(units & 0xFF80);
}

// Whether a lane of `first` or `second` holds half of a surrogate pair.
[[gnu::always_inline]] inline bool has_surrogate(UnitVector first, UnitVector second)
{
    return any_lane(reinterpret_cast<UnitVector>((first & 0xF800) == 0xD800) |
                    reinterpret_cast<UnitVector>((second & 0xF800) == 0xD800));
}

// Writes the low bytes of the 8 lanes of `units` at `out`.
[[gnu::always_inline]] inline void put_low_bytes(unsigned char* out, UnitVector units)
{
    ByteVector low = __builtin_convertvector(units, ByteVector);
    std::memcpy(out, &low, sizeof low);
}

// The UTF-8 of 8 units, none a surrogate, lane by lane.
struct Utf8Lanes {
    UnitVector front;   // a lane's first byte, and its second in the high byte
    UnitVector last;    // its third byte
    UnitVector one;     // all ones where it takes 1 byte
    UnitVector short_;  // all ones where it takes 1 or 2 bytes
};

[[gnu::always_inline]] inline Utf8Lanes encode_lanes(UnitVector units)
{
    Utf8Lanes e;
    e.one = reinterpret_cast<UnitVector>((units & 0xFF80) == 0);
    e.short_ = reinterpret_cast<UnitVector>((units & 0xF800) == 0);
    e.last = 0x80 | (units & 0x3F);
    // The first two bytes of 2 (110xxxxx 10xxxxxx) and of 3 (1110xxxx 10xxxxxx).
    UnitVector two = 0x80C0 | units >> 6 | (units << 8 & 0x3F00);
    UnitVector three = 0x80E0 | units >> 12 | (units << 2 & 0x3F00);
    e.front = (e.one & units) | (~e.one & ((e.short_ & two) | (~e.short_ & three)));
    return e;
}

// How many bytes each lane of `e` takes.
[[gnu::always_inline]] inline UnitVector lengths(const Utf8Lanes& e)
{
    return 3 + e.one + e.short_;   // a mask is -1
}

// Lanes 0-3 and 4-7 of `e` as 32-bit lanes, each starting in memory with
// the lane's bytes in order (what follows them in the 32 bits is none of
// its bytes): a lane's first byte is the low byte of its front, which a
// big-endian machine stores second.
[[gnu::always_inline]] inline UnitVector lanes_0_3(const Utf8Lanes& e)
{
    UnitVector v = __builtin_shufflevector(e.front, e.last, 0, 8, 1, 9, 2, 10, 3, 11);
    return big_endian ? swap_bytes(v) : v;
}

[[gnu::always_inline]] inline UnitVector lanes_4_7(const Utf8Lanes& e)
{
    UnitVector v = __builtin_shufflevector(e.front, e.last, 4, 12, 5, 13, 6, 14, 7, 15);
    return big_endian ? swap_bytes(v) : v;
}

// Writes the character that starts at unit *i of `units` as UTF-8 at `out`
// and moves *i past it (past both halves of a pair).  Returns the end of
// what it wrote.
inline unsigned char* put_character(const unsigned char* bytes, std::size_t units, std::size_t* i,
                                    unsigned char* out)
{
    unsigned unit = unit_at(bytes, *i);
    ++*i;
    if (unit < 0x80) {
        *out++ = static_cast<unsigned char>(unit);
    } else if (is_high(unit) && *i < units && is_low(unit_at(bytes, *i))) {
        unsigned low = unit_at(bytes, (*i)++);
        out = put_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
    } else {
        out = put_utf8(out, is_high(unit) || is_low(unit) ? replacement : unit);
    }
    return out;
}

// The fast part of utf16_to_utf8(): converts from unit 0 while more than a
// step and its reserve are left, and returns the units converted, with
// *end moved past their bytes.  A step is 16 units: ASCII packed, else with
// no surrogate among them each 8 by Put::put() (which writes 8 units with
// no surrogate and returns the end of its bytes), else a unit at a time up
// to where the first 8 end (or one past, a pair across their end).
template <typename Put>
[[gnu::always_inline]] inline std::size_t utf8_steps(const unsigned char* bytes, std::size_t units,
                                                     unsigned char** end)
{
    unsigned char* out = *end;
    std::size_t i = 0;
    while (units - i >= block_units + reserve_units) {
        UnitVector first = load_units(bytes + 2 * i);
        UnitVector second = load_units(bytes + 2 * i + 2 * vector_units);
        if (all_ascii(first | second)) {
            put_low_bytes(out, first);
            put_low_bytes(out + vector_units, second);
            out += block_units;
            i += block_units;
        } else if (!has_surrogate(first, second)) {
            out = Put::put(out, first);
            out = Put::put(out, second);
            i += block_units;
        } else {
            std::size_t next = i;
            while (next < i + vector_units)
                out = put_character(bytes, units, &next, out);
            i = next;
        }
    }
    *end = out;
    return i;
}

/* Whether this processor has the byte shuffle of the build's gathering
   steps (x86-64: SSSE3).  False where the build has none. */
bool processor_gathers();

/* utf8_steps() with the 8 units' bytes gathered by the byte shuffle.  Call
   only where processor_gathers(). */
std::size_t utf8_steps_gathered(const unsigned char* bytes, std::size_t units,
                                unsigned char** end);

}  // namespace ferrik::utf16_steps
