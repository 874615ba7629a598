// The gathering steps of the UTF-16 to UTF-8 conversion on x86-64: the
// bytes of 4 units at a time gathered with the byte shuffle of SSSE3, which
// the processor is asked for at run time (every x86-64 has SSE2, not every
// one SSSE3).  CMake builds this file for x86-64 alone.
#include <tmmintrin.h>

#include "display/utf16_steps.h"

namespace ferrik::utf16_steps {
namespace {

// For each way 4 lanes of 1 to 3 bytes can be (bit k set where lane k
// takes 1 byte, bit 4 + k where it takes 1 or 2), the byte shuffle that
// gathers their bytes from 32-bit lanes, and how many bytes they make.
struct GatherTable {
    unsigned char pick[256][16];
    unsigned char length[256];
};

constexpr GatherTable make_gather_table()
{
    GatherTable t{};
    for (unsigned way = 0; way < 256; ++way) {
        unsigned n = 0;
        for (unsigned lane = 0; lane < 4; ++lane) {
            unsigned bytes = 3 - (way >> lane & 1) - (way >> (4 + lane) & 1);
            for (unsigned b = 0; b < bytes && b < 3; ++b)
                t.pick[way][n++] = static_cast<unsigned char>(4 * lane + b);
        }
        t.length[way] = static_cast<unsigned char>(n);
        for (unsigned rest = n; rest < 16; ++rest)
            t.pick[way][rest] = 0x80;   // a zero byte
    }
    return t;
}

constexpr GatherTable gather_table = make_gather_table();

// Writes the 8 units of `units`, none a surrogate, as UTF-8 at `out` in
// two stores of 16 bytes, which reach 12 bytes past the result.  Returns
// the end of the result.
[[gnu::always_inline, gnu::target("ssse3")]] inline unsigned char* put_gathered(
    unsigned char* out, UnitVector units)
{
    Utf8Lanes e = encode_lanes(units);
    // The masks' bytes as the table takes them, lanes 0-3 in the low 8 bits.
    __m128i masks = _mm_packs_epi16(reinterpret_cast<__m128i>(e.one),
                                    reinterpret_cast<__m128i>(e.short_));
    auto kinds = static_cast<unsigned>(_mm_movemask_epi8(_mm_shuffle_epi32(masks, 0xD8)));
    unsigned way_0_3 = kinds & 0xFF, way_4_7 = kinds >> 8;
    __m128i pick = _mm_loadu_si128(reinterpret_cast<const __m128i*>(gather_table.pick[way_0_3]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                     _mm_shuffle_epi8(reinterpret_cast<__m128i>(lanes_0_3(e)), pick));
    out += gather_table.length[way_0_3];
    pick = _mm_loadu_si128(reinterpret_cast<const __m128i*>(gather_table.pick[way_4_7]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                     _mm_shuffle_epi8(reinterpret_cast<__m128i>(lanes_4_7(e)), pick));
    return out + gather_table.length[way_4_7];
}

// The step utf8_steps() takes: inlined where it is, within the SSSE3
// function below.
struct Gathered {
    [[gnu::target("ssse3")]] static unsigned char* put(unsigned char* out, UnitVector units)
    {
        return put_gathered(out, units);
    }
};

}  // namespace

bool processor_gathers()
{
    return __builtin_cpu_supports("ssse3");
}

[[gnu::target("ssse3")]] std::size_t utf8_steps_gathered(const unsigned char* bytes,
                                                         std::size_t units, unsigned char** end)
{
    return utf8_steps<Gathered>(bytes, units, end);
}

}  // namespace ferrik::utf16_steps
