// Buffered standard output, and the program's own lines on standard error.
#include "output/output.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <string_view>

#include "text/texts.h"
#include "text/utf8.h"

namespace ferrik {
namespace {

constexpr std::size_t stream_capacity = 64 * 1024;

struct OutputStream {
    unsigned char buffer[stream_capacity];
    std::size_t used;
    OutputKind kind;
    bool failed;
    bool no_transfer;   // send_to_stdout() said no once; do not ask again
    char failure[256];  // the system's words for the failed write
};

OutputStream stream;

// The longest of the program's texts.
constexpr std::size_t longest_text()
{
    std::size_t most = 0;
    for (std::string_view t : text::all)
        most = std::max(most, t.size());
    return most;
}

// The program's own text is formatted here, a line at a time, and leaves
// in one piece: a line on standard error does not interleave with other
// writers' lines.  Room for the longest name and the longest text.
struct TextLine {
    char text[8192];
    std::size_t used;
    Stream to;
};

TextLine line;

// A text takes at most one name and the system's words for an error.
static_assert(sizeof line.text >= max_name_length + longest_text() + sizeof stream.failure,
              "a line of the program's own text goes out in one write");

// Marks the output failed, keeping the system's words for the failure.
int fail_stream()
{
    stream.failed = true;
    std::string_view why = last_error_text();
    why = why.substr(0, sizeof stream.failure - 1);
    std::memcpy(stream.failure, why.data(), why.size());
    stream.failure[why.size()] = '\0';
    return -1;
}

int write_through(const void* data, std::size_t count)
{
    return raw_write(Stream::out, data, count) != 0 ? fail_stream() : 0;
}

// Appends to the buffer, or writes straight through when the bytes do not
// fit: large pieces go out in one write, small ones are gathered.  A piece
// as large as the buffer is never copied into it, even when it would fit.
int put(const void* data, std::size_t count)
{
    if (stream.failed)
        return -1;
    if (stream.used + count > stream_capacity || count >= stream_capacity) {
        if (out_flush() != 0)
            return -1;
        if (count >= stream_capacity)
            return write_through(data, count);
    }
    std::memcpy(stream.buffer + stream.used, data, count);
    stream.used += count;
    return 0;
}

// Converted text, a piece at a time: a piece of this many bytes of UTF-8
// never needs more room than `converted` has.  A whole line is one piece,
// so that it leaves in one write.
constexpr std::size_t convert_piece = sizeof line.text;
char converted[4 * convert_piece + 8];

// Writes UTF-8 text to a stream, converted.  A console takes it as
// characters, after what is gathered; anything else takes the converted
// bytes, gathered on standard output like the rest and at once on standard
// error.  A failure on standard error has nowhere to be reported.
int put_converted(Stream to, const char* utf8, std::size_t count)
{
    if (is_console(to)) {
        if (to == Stream::err)
            return write_console(to, utf8, count);
        if (out_flush() != 0)
            return -1;
        return write_console(to, utf8, count) != 0 ? fail_stream() : 0;
    }
    while (count > 0) {
        std::size_t used = 0;
        std::size_t n = convert_text(utf8, std::min(count, convert_piece), converted,
                                     sizeof converted, &used);
        if (to == Stream::out ? put(converted, n) != 0 : raw_write(to, converted, n) != 0)
            return -1;
        if (used == 0)
            return 0;   // a cut character at the end: never given, never shown
        utf8 += used;
        count -= used;
    }
    return 0;
}

// Sends what the line holds to its stream, but for a character cut at its
// end unless `all`, which stays for the next piece.  A failure on standard
// error has nowhere to be reported and is not.
int send_line(bool all)
{
    std::size_t n = all ? line.used : whole_characters(line.text, line.used);
    int result = 0;
    if (n == 0)
        return 0;
    if (program_text_converted)
        result = put_converted(line.to, line.text, n);
    else if (line.to == Stream::out)
        result = put(line.text, n);
    else
        raw_write(Stream::err, line.text, n);
    if (line.to == Stream::err)
        result = 0;
    std::memmove(line.text, line.text + n, line.used - n);
    line.used -= n;
    return result;
}

// Appends to the line; a line longer than its room goes out in pieces.
int put_line(const char* p, std::size_t count)
{
    while (count > 0) {
        if (line.used == sizeof line.text && send_line(false) != 0)
            return -1;
        std::size_t n = std::min(count, sizeof line.text - line.used);
        std::memcpy(line.text + line.used, p, n);
        line.used += n;
        p += n;
        count -= n;
    }
    return 0;
}

// Appends program text to the line, each line feed as the platform's line
// end.
int put_text(std::string_view text)
{
    while (!text.empty()) {
        std::size_t lf = text.find('\n');
        if (lf == std::string_view::npos)
            return put_line(text.data(), text.size());
        if (put_line(text.data(), lf) != 0 || put_line(line_end, std::strlen(line_end)) != 0)
            return -1;
        text.remove_prefix(lf + 1);
    }
    return 0;
}

// Only %s, %c and %% occur in the program's messages.  Formatting here
// rather than through vsnprintf keeps arguments of any length whole and
// writes a %c of 0 as the NUL byte it is.
int format_text(const char* format, va_list args)
{
    const char* p = format;
    while (*p != '\0') {
        const char* percent = std::strchr(p, '%');
        if (percent == nullptr)
            return put_text(p);
        if (put_text(std::string_view(p, percent - p)) != 0)
            return -1;
        char conversion = percent[1];
        if (conversion == '\0')
            return 0;
        int result;
        if (conversion == 's') {
            result = put_text(va_arg(args, const char*));
        } else if (conversion == 'c') {
            char c = static_cast<char>(va_arg(args, int));
            result = put_text(std::string_view(&c, 1));
        } else {
            result = put_text(std::string_view(&conversion, 1));
        }
        if (result != 0)
            return -1;
        p = percent + 2;
    }
    return 0;
}

// Gives a terminal its output at once.
int settle()
{
    if (stream.failed)
        return -1;
    return stream.kind == OutputKind::terminal ? out_flush() : 0;
}

}  // namespace

void out_start()
{
    stream.used = 0;
    stream.failed = false;
    stream.no_transfer = false;
    stream.failure[0] = '\0';
    stream.kind = stdout_kind();
}

OutputKind out_kind()
{
    return stream.kind;
}

int out_bytes(const void* data, std::size_t count)
{
    if (put(data, count) != 0)
        return -1;
    return settle();
}

Send out_file_range(FileHandle file, std::uint64_t position,
                    std::uint64_t count, std::uint64_t* sent)
{
    if (stream.failed)
        return Send::failed;
    if (stream.no_transfer || stream.kind != OutputKind::file)
        return Send::copy;
    if (out_flush() != 0)
        return Send::failed;
    Send result = send_to_stdout(file, position, count, sent);
    if (result != Send::sent)
        stream.no_transfer = true;
    return result;
}

int out_text(const unsigned char* utf8, std::size_t count)
{
    const char* text = reinterpret_cast<const char*>(utf8);
    if (text_form() != TextForm::converted)
        return out_bytes(text, count);
    if (put_converted(Stream::out, text, count) != 0)
        return -1;
    return settle();
}

int out_message(const char* format, ...)
{
    if (stream.failed)
        return -1;
    va_list args;
    va_start(args, format);
    line.used = 0;
    line.to = Stream::out;
    int result = format_text(format, args);
    va_end(args);
    if (result != 0 || send_line(true) != 0)
        return -1;
    return settle();
}

int out_question(const char* question)
{
    if (out_flush() != 0)
        return -1;
    if (stream.kind == OutputKind::terminal)
        return out_message("%s", question);
    err_message("%s", question);
    return 0;
}

int out_flush()
{
    if (stream.failed)
        return -1;
    std::size_t used = stream.used;
    stream.used = 0;
    return used == 0 ? 0 : write_through(stream.buffer, used);
}

void out_discard()
{
    stream.used = 0;
}

bool out_failed()
{
    return stream.failed;
}

int out_check_reader()
{
    if (stream.failed)
        return -1;
    if (stream.kind != OutputKind::pipe || !stdout_reader_gone())
        return 0;
    raise_broken_pipe();
    return fail_stream();
}

void err_message(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    line.used = 0;
    line.to = Stream::err;
    format_text(format, args);
    va_end(args);
    send_line(true);
}

void report_output_failure()
{
    err_message(text::output_failure, stream.failure);
}

}  // namespace ferrik
