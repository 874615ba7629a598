// The UTF-16LE display and the question that offers it.  Every rule of
// UTF-16 lives here: where a unit starts, the mark at the file's start,
// surrogate pairs, what stands for a broken one, and the odd byte or the
// first half of a pair left for the next read.
#include "display/display.h"

#include <bit>
#include <cstdint>
#include <cstring>

#include <tmmintrin.h>   // SSSE3, chosen at run time: every build is for x86-64

#include "display/utf16_convert.h"
#include "text/texts.h"

namespace ferrik {
namespace {

constexpr unsigned char mark[2] = {0xFF, 0xFE};   // U+FEFF, little-endian
constexpr char32_t replacement = 0xFFFD;          // for a lone or broken surrogate

// The text of one read: a unit takes at most 3 bytes of UTF-8, a pair 4.
unsigned char converted[read_size / 2 * 3];

bool starts_with_mark(std::span<const unsigned char> bytes)
{
    return bytes.size() >= 2 && bytes[0] == mark[0] && bytes[1] == mark[1];
}

bool is_high(unsigned unit)
{
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool is_low(unsigned unit)
{
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

unsigned unit_at(const unsigned char* bytes, std::size_t i)
{
    return bytes[2 * i] | bytes[2 * i + 1] << 8;
}

unsigned char* put_utf8(unsigned char* out, char32_t c)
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

// Writes the character that starts at unit *i of `units` as UTF-8 at `out`
// and moves *i past it (past both halves of a pair).  Returns the end of
// what it wrote.
unsigned char* put_character(const unsigned char* bytes, std::size_t units, std::size_t* i,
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

// The fast conversions take 8 or 16 units a step, each unit a 16-bit lane
// of a vector of the compiler's (SSE2 on x86-64); the UTF-8 one gathers
// the bytes of units beyond ASCII with the byte shuffle of SSSE3 where the
// processor has it, chosen at run time, and stores them a unit at a time
// where it has not.  The lanes are read in the machine's order, so on a
// big-endian machine the conversions go a unit at a time.
constexpr bool words_are_units = std::endian::native == std::endian::little;

// 8 units in 16-bit lanes, and 8 low bytes.
using UnitVector = std::uint16_t __attribute__((vector_size(16)));
using ByteVector = std::uint8_t __attribute__((vector_size(8)));
constexpr std::size_t vector_units = 8;
constexpr std::size_t block_units = 2 * vector_units;
// Units kept past a step of the UTF-8 conversion: their room of 3 bytes
// each takes the stores past the step's result, which reach 12 bytes past.
constexpr std::size_t reserve_units = 4;

[[gnu::always_inline]] inline UnitVector load_units(const unsigned char* bytes)
{
    UnitVector units;
    std::memcpy(&units, bytes, sizeof units);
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

// Lanes 0-3 and 4-7 of `e` as 32-bit lanes, each starting with the lane's
// bytes in order (what follows them in the 32 bits is none of its bytes).
[[gnu::always_inline]] inline UnitVector lanes_0_3(const Utf8Lanes& e)
{
    return __builtin_shufflevector(e.front, e.last, 0, 8, 1, 9, 2, 10, 3, 11);
}

[[gnu::always_inline]] inline UnitVector lanes_4_7(const Utf8Lanes& e)
{
    return __builtin_shufflevector(e.front, e.last, 4, 12, 5, 13, 6, 14, 7, 15);
}

// The lanes of `v` moved up by 1, 2 or 4 lanes, zeros coming in.
UnitVector up_1(UnitVector v)
{
    return __builtin_shufflevector(v, UnitVector{}, 8, 0, 1, 2, 3, 4, 5, 6);
}

UnitVector up_2(UnitVector v)
{
    return __builtin_shufflevector(v, UnitVector{}, 8, 8, 0, 1, 2, 3, 4, 5);
}

UnitVector up_4(UnitVector v)
{
    return __builtin_shufflevector(v, UnitVector{}, 8, 8, 8, 8, 0, 1, 2, 3);
}

// Writes the 8 units of `units`, none a surrogate, as UTF-8 at `out`, which
// has room for 3 bytes past the result.  Returns the end of the result.
// Where each lane's bytes go is worked out in the vector, so that the 8
// stores of 4 bytes depend on none before them; each one writes over what
// the one before put past its bytes.
[[gnu::always_inline]] inline unsigned char* put_bmp_8(unsigned char* out, UnitVector units)
{
    Utf8Lanes e = encode_lanes(units);
    UnitVector length = lengths(e);
    UnitVector ends = length + up_1(length);
    ends += up_2(ends);
    ends += up_4(ends);   // where each lane's bytes end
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

// put_bmp_8() with the byte shuffle of SSSE3: the 8 lanes in two stores of
// 16 bytes, reaching 12 bytes past the result.
[[gnu::always_inline, gnu::target("ssse3")]] inline unsigned char* put_bmp_8_gathered(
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

// The steps of the fast UTF-8 conversion, each writing 8 units with no
// surrogate among them: a plain put_bmp_8() or a gathered one.
struct Stored {
    [[gnu::always_inline]] static unsigned char* put(unsigned char* out, UnitVector units)
    {
        return put_bmp_8(out, units);
    }
};

struct Gathered {
    [[gnu::target("ssse3")]] static unsigned char* put(unsigned char* out, UnitVector units)
    {
        return put_bmp_8_gathered(out, units);
    }
};

// The fast part of utf16_to_utf8(): converts from unit 0 while more than a
// step and its reserve are left, and returns the units converted, with
// *end moved past their bytes.  A step is 16 units: ASCII packed, else with
// no surrogate among them each 8 by Put, else a unit at a time up to where
// the first 8 end (or one past, a pair across their end).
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

std::size_t utf8_steps_stored(const unsigned char* bytes, std::size_t units, unsigned char** end)
{
    return utf8_steps<Stored>(bytes, units, end);
}

[[gnu::target("ssse3")]] std::size_t utf8_steps_gathered(const unsigned char* bytes,
                                                         std::size_t units, unsigned char** end)
{
    return utf8_steps<Gathered>(bytes, units, end);
}

// Whether utf16_to_utf8() gathers with SSSE3: -1 until it is first asked.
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
    if constexpr (words_are_units) {
        for (; units - i >= vector_units; i += vector_units) {
            UnitVector v = load_units(bytes + 2 * i);
            auto above = reinterpret_cast<UnitVector>(v > 0xFF);   // all ones where above
            put_low_bytes(out + i, (v & ~above) | (above & '?'));
        }
    }
    return i + utf16_to_latin1_by_unit(bytes + 2 * i, units - i, out + i);
}

void utf16_gather_with_ssse3(bool use)
{
    gathering = use && __builtin_cpu_supports("ssse3");
}

std::size_t utf16_to_utf8(const unsigned char* bytes, std::size_t units, unsigned char* out)
{
    unsigned char* end = out;
    std::size_t i = 0;
    if constexpr (words_are_units) {
        if (gathering < 0)
            utf16_gather_with_ssse3(true);
        i = gathering ? utf8_steps_gathered(bytes, units, &end)
                      : utf8_steps_stored(bytes, units, &end);
    }
    while (i < units)
        end = put_character(bytes, units, &i, end);
    return static_cast<std::size_t>(end - out);
}

namespace {

// Writes the first `count` bytes of `converted`: Latin-1 bytes as they
// are, UTF-8 as the output takes it.
int write_out(std::size_t count)
{
    if (count == 0)
        return 0;
    if (text_form() == TextForm::latin1)
        return out_bytes(converted, count);
    return out_text(converted, count);
}

// Reads the answer's whole line, up to its line feed or the end of input,
// so that nothing of it is left for whoever reads standard input next (the
// shell that started ferrik).  A terminal's line is at most 4096 bytes;
// more than that is no typed answer (standard input is /dev/zero, say) and
// is not read on.  Returns the first character, or -1 when there is none.
int read_answer()
{
    constexpr int longest_line = 4096;
    int first = read_stdin_char();
    int c = first;
    for (int n = 1; n < longest_line && c != '\n' && c != -1; ++n)
        c = read_stdin_char();
    return first;
}

}  // namespace

int starts_with_byte_order_mark(const RunSettings& settings, ReadState* reader)
{
    // A whole chunk, not two bytes: some files under /proc refuse a read
    // of less than their unit (/proc/self/pagemap: 8 bytes).
    reader->position = 0;
    int got = read_chunk(reader, read_size);
    if (got != 0)
        return got == 1 ? 2 : report_read_error(settings);
    return starts_with_mark(std::span(reader->buffer, reader->bytes_read)) ? 1 : 0;
}

bool ask_to_show_as_text()
{
    // Nobody would see a question once output has failed.
    if (out_question(text::question) != 0)
        return false;
    int answer = read_answer();
    return answer == 'y' || answer == 'Y';
}

std::uint64_t utf16_start(std::uint64_t start)
{
    return start & ~std::uint64_t{1};
}

int print_utf16_chunk(std::span<const unsigned char> chunk, std::uint64_t position,
                      std::size_t* used)
{
    std::size_t skipped = position == 0 && starts_with_mark(chunk) ? 2 : 0;
    const unsigned char* bytes = chunk.data() + skipped;
    std::size_t units = (chunk.size() - skipped) / 2;
    // The first half of a pair at the end waits for its second half.
    if (units > 0 && is_high(unit_at(bytes, units - 1)))
        --units;
    *used = skipped + 2 * units;
    bool latin1 = text_form() == TextForm::latin1;
    return write_out(latin1 ? utf16_to_latin1(bytes, units, converted)
                            : utf16_to_utf8(bytes, units, converted));
}

int print_utf16_end(const ReadState& reader)
{
    if (reader.carried < 2)
        return 0;
    if (text_form() == TextForm::latin1) {
        converted[0] = '?';
        return write_out(1);
    }
    return write_out(static_cast<std::size_t>(put_utf8(converted, replacement) - converted));
}

}  // namespace ferrik
