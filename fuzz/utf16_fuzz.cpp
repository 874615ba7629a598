// libFuzzer target for the conversions of the UTF-16 display: the fast ones
// must give what the unit-by-unit ones give, byte for byte, for every
// input.  The input is read as a list of units, each drawn from a kind that
// a random unit would seldom be (ASCII, Latin-1, below U+0800, the rest of
// the plane, a whole pair, a lone first or second half, zero, the marks
// U+FEFF and U+FFFE, runs of ASCII and runs of any unit of the plane but
// the surrogates); every prefix of the list is converted (a chunk may
// end anywhere: inside a step, on a first half) and every suffix (a chunk
// may start anywhere, on any address).  UTF-8 is compared both ways the
// fast conversion can take: with the byte shuffle of SSSE3 (where the
// processor has it) and without.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "display/utf16_convert.h"
#include "tests/support/support.h"

using namespace ferrik;

namespace {

constexpr std::size_t most_units = 200;

void add_unit(std::vector<unsigned char>& bytes, unsigned unit)
{
    bytes.push_back(static_cast<unsigned char>(unit & 0xFF));
    bytes.push_back(static_cast<unsigned char>(unit >> 8));
}

// A unit from `low` to `high`, one of the two ends half the time: the
// values where the fast paths change their minds.
unsigned draw(FuzzedDataProvider& in, unsigned low, unsigned high)
{
    switch (in.ConsumeIntegralInRange(0, 3)) {
    case 0: return low;
    case 1: return high;
    default: return in.ConsumeIntegralInRange(low, high);
    }
}

std::vector<unsigned char> draw_units(FuzzedDataProvider& in)
{
    std::vector<unsigned char> bytes;
    while (in.remaining_bytes() > 0 && bytes.size() < 2 * most_units) {
        switch (in.ConsumeIntegralInRange(0, 10)) {
        case 0: add_unit(bytes, draw(in, 0x01, 0x7F)); break;
        case 1: add_unit(bytes, draw(in, 0x80, 0xFF)); break;
        case 2: add_unit(bytes, draw(in, 0x100, 0x7FF)); break;
        case 3: add_unit(bytes, draw(in, 0x800, 0xFFFF)); break;
        case 4:
            add_unit(bytes, draw(in, 0xD800, 0xDBFF));
            add_unit(bytes, draw(in, 0xDC00, 0xDFFF));
            break;
        case 5: add_unit(bytes, draw(in, 0xD800, 0xDBFF)); break;
        case 6: add_unit(bytes, draw(in, 0xDC00, 0xDFFF)); break;
        case 7: add_unit(bytes, 0); break;
        case 8: add_unit(bytes, in.ConsumeBool() ? 0xFEFF : 0xFFFE); break;
        case 9:   // a run of ASCII, the common case the fast path is for
            for (int n = in.ConsumeIntegralInRange(1, 24); n > 0; --n)
                add_unit(bytes, draw(in, 0x01, 0x7F));
            break;
        default:   // a run of text with no surrogate, of 1, 2 and 3 bytes in UTF-8
            for (int n = in.ConsumeIntegralInRange(1, 24); n > 0; --n) {
                switch (in.ConsumeIntegralInRange(0, 2)) {
                case 0: add_unit(bytes, draw(in, 0x01, 0x7FF)); break;
                case 1: add_unit(bytes, draw(in, 0x800, 0xD7FF)); break;
                default: add_unit(bytes, draw(in, 0xE000, 0xFFFF));
                }
            }
        }
    }
    return bytes;
}

using Convert = std::size_t (*)(const unsigned char*, std::size_t, unsigned char*);

// Converts `units` units at `bytes` both ways into buffers of exactly the
// room the conversions are promised, and fails on any difference.
void compare(const char* form, Convert fast, Convert by_unit, const unsigned char* bytes,
             std::size_t units, std::size_t start)
{
    std::vector<unsigned char> fast_out(3 * units), plain_out(3 * units);
    std::size_t fast_size = fast(bytes, units, fast_out.data());
    std::size_t plain_size = by_unit(bytes, units, plain_out.data());
    std::string expected(plain_out.begin(), plain_out.begin() + static_cast<long>(plain_size));
    std::string actual(fast_out.begin(), fast_out.begin() + static_cast<long>(fast_size));
    if (actual == expected)
        return;
    std::string input(reinterpret_cast<const char*>(bytes), 2 * units);
    std::fprintf(stderr, "utf16_fuzz: %s from unit %zu, %zu units: %s\n%s\n", form, start, units,
                 support::hex(input).c_str(), support::first_difference(expected, actual).c_str());
    std::abort();
}

void compare_both(const unsigned char* bytes, std::size_t units, std::size_t start)
{
    // A copy of just that size, so that AddressSanitizer sees any read past it.
    std::vector<unsigned char> copy(bytes, bytes + 2 * units);
    compare("Latin-1", utf16_to_latin1, utf16_to_latin1_by_unit, copy.data(), units, start);
    utf16_gather_with_ssse3(false);
    compare("UTF-8 stored", utf16_to_utf8, utf16_to_utf8_by_unit, copy.data(), units, start);
    utf16_gather_with_ssse3(true);
    compare("UTF-8 gathered", utf16_to_utf8, utf16_to_utf8_by_unit, copy.data(), units, start);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider in(data, size);
    std::vector<unsigned char> bytes = draw_units(in);
    std::size_t units = bytes.size() / 2;
    for (std::size_t n = 0; n <= units; ++n)
        compare_both(bytes.data(), n, 0);
    for (std::size_t start = 1; start < units; ++start)
        compare_both(bytes.data() + 2 * start, units - start, start);
    return 0;
}
