// The UTF-16LE display and the question that offers it.  Every rule of
// UTF-16 lives here: where a unit starts, the mark at the file's start,
// surrogate pairs, what stands for a broken one, and the odd byte or the
// first half of a pair left for the next read.
#include "display/display.h"

#include <bit>
#include <cstdint>
#include <cstring>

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
// of a 64-bit word or of a vector.  The lanes are read in the machine's
// order, so on a big-endian machine the conversions go a unit at a time.
using Word = std::uint64_t;
constexpr bool words_are_units = std::endian::native == std::endian::little;
constexpr std::size_t step_units = 8;

// `value` in each of the four lanes of a word.
constexpr Word lanes(Word value)
{
    return value * 0x0001000100010001;
}

Word load_word(const unsigned char* bytes)
{
    Word w;
    std::memcpy(&w, bytes, sizeof w);
    return w;
}

void store_word(unsigned char* out, Word w)
{
    std::memcpy(out, &w, sizeof w);
}

// 8 units in 16-bit lanes, a vector of the compiler's (SSE2 on x86-64, a
// word at a time where there is nothing better), and their low bytes.
using UnitVector = std::uint16_t __attribute__((vector_size(16)));
using ByteVector = std::uint8_t __attribute__((vector_size(8)));
constexpr std::size_t vector_units = 16;   // a step of two vectors

// Writes the 16 units at `bytes` as their bytes at `out` when all of them
// are ASCII.  Returns whether they were.
bool pack_ascii_16(const unsigned char* bytes, unsigned char* out)
{
    UnitVector first, second;
    std::memcpy(&first, bytes, sizeof first);
    std::memcpy(&second, bytes + sizeof first, sizeof second);
    UnitVector high = (first | second) & 0xFF80;
    std::uint64_t halves[2];
    std::memcpy(halves, &high, sizeof halves);
    if ((halves[0] | halves[1]) != 0)
        return false;
    ByteVector low_first = __builtin_convertvector(first, ByteVector);
    ByteVector low_second = __builtin_convertvector(second, ByteVector);
    std::memcpy(out, &low_first, sizeof low_first);
    std::memcpy(out + sizeof low_first, &low_second, sizeof low_second);
    return true;
}

// Writes the 16 units at `bytes` as Latin-1 at `out`: a unit up to 0xFF as
// its low byte, any other as '?'.
void put_latin1_16(const unsigned char* bytes, unsigned char* out)
{
    for (int half = 0; half < 2; ++half) {
        UnitVector units;
        std::memcpy(&units, bytes + half * sizeof units, sizeof units);
        auto above = reinterpret_cast<UnitVector>(units > 0xFF);   // all ones where above
        units = (units & ~above) | (above & '?');
        ByteVector low = __builtin_convertvector(units, ByteVector);
        std::memcpy(out + half * sizeof low, &low, sizeof low);
    }
}

// The low bytes of the four lanes of `w`, whose high bytes are zero, side
// by side in the low 32 bits, the first lane's first.
Word pack_low_bytes(Word w)
{
    w = (w | w >> 8) & 0x0000FFFF0000FFFF;
    return (w | w >> 16) & 0xFFFFFFFF;
}

// Bit 15 of each lane of `w` set where the lane is not ASCII.
Word non_ascii(Word w)
{
    Word x = w & lanes(0xFF80);
    return (((x & lanes(0x7FFF)) + lanes(0x7FFF)) | x) & lanes(0x8000);
}

// How many of the 8 lanes of `first` and then `second` are ASCII before
// the first that is not.
std::size_t leading_ascii(Word first, Word second)
{
    if (Word flags = non_ascii(first))
        return static_cast<std::size_t>(std::countr_zero(flags)) / 16;
    return 4 + static_cast<std::size_t>(std::countr_zero(non_ascii(second))) / 16;
}

// Whether a lane of `w` holds a surrogate (0xD800 to 0xDFFF).
bool has_surrogate(Word w)
{
    Word x = (w & lanes(0xF800)) ^ lanes(0xD800);   // a zero lane for a surrogate
    return ((x - lanes(1)) & ~x & lanes(0x8000)) != 0;
}

// Writes the four lanes of `w`, all below U+0800, as UTF-8 at `out`, which
// has room for 8 bytes.  Returns the end of what it wrote.
unsigned char* put_below_0800(unsigned char* out, Word w)
{
    Word two = ((w + lanes(0x7F80)) >> 15) & lanes(1);   // 1 where the unit takes 2 bytes
    Word mask = two * 0xFFFF;
    Word pairs = (lanes(0xC0) | (w >> 6 & lanes(0x1F))) | (lanes(0x80) | (w & lanes(0x3F))) << 8;
    Word encoded = (w & ~mask) | (pairs & mask);   // a lane's UTF-8, first byte low
    for (int lane = 0; lane < 4; ++lane) {
        auto bytes = static_cast<std::uint16_t>(encoded >> 16 * lane);
        std::memcpy(out, &bytes, sizeof bytes);
        out += 1 + (two >> 16 * lane & 1);
    }
    return out;
}

// A unit that is no surrogate as UTF-8, without a branch: writes 3 bytes
// at `out` whatever its length and returns the end of its 1, 2 or 3.
unsigned char* put_bmp(unsigned char* out, unsigned unit)
{
    unsigned two = unit >= 0x80, three = unit >= 0x800;
    unsigned first = three ? 0xE0 | unit >> 12 : two ? 0xC0 | unit >> 6 : unit;
    unsigned middle = three ? 0x80 | (unit >> 6 & 0x3F) : 0x80 | (unit & 0x3F);
    out[0] = static_cast<unsigned char>(first);
    out[1] = static_cast<unsigned char>(middle);
    out[2] = static_cast<unsigned char>(0x80 | (unit & 0x3F));
    return out + 1 + two + three;
}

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
        for (; units - i >= vector_units; i += vector_units)
            put_latin1_16(bytes + 2 * i, out + i);
    }
    return i + utf16_to_latin1_by_unit(bytes + 2 * i, units - i, out + i);
}

std::size_t utf16_to_utf8(const unsigned char* bytes, std::size_t units, unsigned char* out)
{
    unsigned char* end = out;
    std::size_t i = 0;
    if constexpr (words_are_units) {
        // Each step starts with the ASCII units at `i`, up to 8, packed at
        // once; a step that starts on any other unit takes a word of 4.  A
        // unit at a time may end a step past its word (a pair across its
        // end), never past `units`.
        while (units - i >= step_units) {
            Word first = load_word(bytes + 2 * i);
            Word second = load_word(bytes + 2 * i + 8);
            std::size_t ascii = ((first | second) & lanes(0xFF80)) == 0
                                    ? step_units : leading_ascii(first, second);
            if (ascii == step_units) {
                // A run of ASCII: 16 units a step for as long as it lasts.
                store_word(end, pack_low_bytes(first) | pack_low_bytes(second) << 32);
                end += step_units;
                i += step_units;
                while (units - i >= vector_units && pack_ascii_16(bytes + 2 * i, end)) {
                    end += vector_units;
                    i += vector_units;
                }
            } else if (ascii > 0) {
                // The bytes past the ASCII ones are overwritten by what follows.
                store_word(end, pack_low_bytes(first & lanes(0xFF)) |
                                    pack_low_bytes(second & lanes(0xFF)) << 32);
                end += ascii;
                i += ascii;
            } else if ((first & lanes(0xF800)) == 0) {
                end = put_below_0800(end, first);
                i += 4;
            } else if (!has_surrogate(first)) {
                for (std::size_t stop = i + 4; i < stop; ++i)
                    end = put_bmp(end, unit_at(bytes, i));
            } else {
                for (std::size_t stop = i + 4; i < stop;)
                    end = put_character(bytes, units, &i, end);
            }
        }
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

int starts_with_byte_order_mark()
{
    // A whole chunk, not two bytes: some files under /proc refuse a read
    // of less than their unit (/proc/self/pagemap: 8 bytes).
    read_state.position = 0;
    if (read_chunk(read_size) != 0)
        return report_read_error();
    return starts_with_mark(std::span(read_state.buffer, read_state.bytes_read)) ? 1 : 0;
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

int print_utf16_end()
{
    if (read_state.held < 2)
        return 0;
    if (text_form() == TextForm::latin1) {
        converted[0] = '?';
        return write_out(1);
    }
    return write_out(static_cast<std::size_t>(put_utf8(converted, replacement) - converted));
}

}  // namespace ferrik
