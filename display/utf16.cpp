// The UTF-16LE display and the question that offers it.  Every rule of
// the display lives here: where a unit starts, the mark at the file's
// start, and the odd byte or the first half of a pair left for the next
// read; the conversions of its units are utf16_convert.h's.
#include "display/display.h"

#include "display/utf16_convert.h"
#include "text/texts.h"

namespace ferrik {
namespace {

constexpr unsigned char mark[2] = {0xFF, 0xFE};   // U+FEFF, little-endian

// The text of one read: a unit takes at most 3 bytes of UTF-8, a pair 4.
unsigned char converted[read_size / 2 * 3];

bool starts_with_mark(std::span<const unsigned char> bytes)
{
    return bytes.size() >= 2 && bytes[0] == mark[0] && bytes[1] == mark[1];
}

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
