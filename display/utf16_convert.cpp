// The conversions of UTF-16LE units into Latin-1 and UTF-8: the plain ones
// a unit at a time, and the fast ones, which take 8 or 16 units a step
// (utf16_steps.h) and gather the bytes of units beyond ASCII with the
// processor's byte shuffle where it has one.
#include "display/utf16_convert.h"

#include "display/utf16_steps.h"

namespace ferrik {

using namespace utf16_steps;

namespace {

// Writes the 8 units of `units`, none a surrogate, as UTF-8 at `out`, which
// has room for 3 bytes past the result.  Returns the end of the result.
// Where each lane's bytes go is worked out in the vector, so that the 8
// stores of 4 bytes depend on none before them; each one writes over what
// the one before put past its bytes.
struct Stored {
    [[gnu::always_inline]] static unsigned char* put(unsigned char* out, UnitVector units)
    {
        Utf8Lanes e = encode_lanes(units);
        UnitVector length = lengths(e);
        // Where each lane's bytes end: the sums of the lengths up to it.
        UnitVector ends = length + __builtin_shufflevector(length, UnitVector{}, 8, 0, 1, 2, 3, 4, 5, 6);
        ends += __builtin_shufflevector(ends, UnitVector{}, 8, 8, 0, 1, 2, 3, 4, 5);
        ends += __builtin_shufflevector(ends, UnitVector{}, 8, 8, 8, 8, 0, 1, 2, 3);
        UnitVector starts = ends - length;
        UnitVector low = lanes_0_3(e), high = lanes_4_7(e);
        std::uint32_t bytes[8];
        std::uint16_t at[8], end[8];
        std::memcpy(bytes, &low, sizeof low);
        std::memcpy(bytes + 4, &high, sizeof high);
        std::memcpy(at, &starts, sizeof at);
        std::memcpy(end, &ends, sizeof end);
        auto put = [&](int lane) { std::memcpy(out + at[lane], &bytes[lane], sizeof bytes[lane]); };
        put(0), put(1), put(2), put(3), put(4), put(5), put(6), put(7);
        return out + end[7];
    }
};

std::size_t utf8_steps_stored(const unsigned char* bytes, std::size_t units, unsigned char** end)
{
    return utf8_steps<Stored>(bytes, units, end);
}

// Whether utf16_to_utf8() gathers with the byte shuffle: -1 until it is
// first asked.
int gathering = -1;

}  // namespace

std::size_t utf16_to_latin1_by_unit(const unsigned char* bytes, std::size_t units,
                                    unsigned char* out)
{
    for (std::size_t i = 0; i < units; ++i) {
        unsigned unit = unit_at(bytes, i);
        out[i] = unit <= 0xFF ? static_cast<unsigned char>(unit) : '?';
    }
    return units;
}

std::size_t utf16_to_utf8_by_unit(const unsigned char* bytes, std::size_t units,
                                  unsigned char* out)
{
    unsigned char* end = out;
    for (std::size_t i = 0; i < units;)
        end = put_character(bytes, units, &i, end);
    return static_cast<std::size_t>(end - out);
}

std::size_t utf16_to_latin1(const unsigned char* bytes, std::size_t units, unsigned char* out)
{
    std::size_t i = 0;
    for (; units - i >= vector_units; i += vector_units) {
        UnitVector v = load_units(bytes + 2 * i);
        auto above = reinterpret_cast<UnitVector>(v > 0xFF);   // all ones where above
        put_low_bytes(out + i, (v & ~above) | (above & '?'));
    }
    return i + utf16_to_latin1_by_unit(bytes + 2 * i, units - i, out + i);
}

void utf16_gather_with_ssse3(bool use)
{
    gathering = use && processor_gathers();
}

std::size_t utf16_to_utf8(const unsigned char* bytes, std::size_t units, unsigned char* out)
{
    unsigned char* end = out;
    if (gathering < 0)
        utf16_gather_with_ssse3(true);
    std::size_t i = gathering ? utf8_steps_gathered(bytes, units, &end)
                              : utf8_steps_stored(bytes, units, &end);
    while (i < units)
        end = put_character(bytes, units, &i, end);
    return static_cast<std::size_t>(end - out);
}

}  // namespace ferrik
