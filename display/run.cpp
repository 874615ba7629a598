// The run driver and the byte display.
#include "display/display.h"

#include <algorithm>

#include "text/texts.h"
#include "version.h"

namespace ferrik {

RunSettings run_settings;
ReadState read_state;

namespace {

// measure_file()'s own: reading a file through to measure it leaves the
// shown file's buffer alone.
unsigned char measure_buffer[64 * 1024];

// Ends the run: everything gathered goes out, and an output that failed
// on the way is reported, on standard error since standard output is lost.
int finish(int code)
{
    if (out_flush() != 0) {
        report_output_failure();
        return -1;
    }
    return code;
}

// Says why the file cannot be shown.
void report_open_failure(OpenFailure why, const char* name)
{
    switch (why) {
    case OpenFailure::denied:
        out_message(text::permission_denied, name);
        break;
    case OpenFailure::directory:
        out_message(text::is_a_directory, name);
        break;
    case OpenFailure::not_regular:
        out_message(text::not_regular, name);
        break;
    case OpenFailure::in_use:
        out_message(text::in_use, name);
        break;
    case OpenFailure::other:
        out_message(text::open_error, name, last_error_text());
        break;
    default:
        out_message(text::no_such_file, name);
        break;
    }
}

// Reads a chunk at the position and shows it.  Returns 0 with *used set to
// the bytes shown (0 at the end), 1 when the read is refused for now, or
// -1 after a read error (reported here) or a failed write.
int show_chunk(std::uint64_t* used)
{
    int got = read_chunk(read_size);
    if (got < 0)
        return report_read_error();
    *used = 0;
    if (got == 1)
        return 1;   // what is held stays held: the bytes are still there
    std::span<const unsigned char> chunk(read_state.buffer, read_state.bytes_read);
    std::size_t shown = chunk.size();
    int result = 0;
    if (chunk.empty())
        shown = 0;
    else if (run_settings.unicode)
        result = print_utf16_chunk(chunk, read_state.position, &shown);
    else
        result = print_byte_chunk(chunk);
    read_state.held = chunk.size() - shown;
    *used = shown;
    return result;
}

}  // namespace

int report_read_error()
{
    out_message(text::read_error, run_settings.file_name);
    return -1;
}

int open_file(const char* name, OpenFailure* why)
{
    read_state.finished = false;
    read_state.queued = 0;
    read_state.held = 0;
    read_state.finish_at_ms = read_state.clock_ms;
    read_state.fast_until_ms = read_state.clock_ms;
    read_state.bell_free_ms = read_state.clock_ms;
    read_state.file.handle = no_file;
    return open_followed(name, Access::read, &read_state.file, why);
}

std::uint64_t choose_start(const RunSettings& settings, std::uint64_t size)
{
    std::uint64_t back = settings.offset;
    if (settings.origin == '+') {
        if (settings.offset <= size)
            return settings.offset;
        back = default_offset;
    }
    return back <= size ? size - back : 0;
}

int read_chunk(std::size_t request)
{
    std::size_t delivered = 0;
    int result = read_at(read_state.file.handle, read_state.position,
                         std::span(read_state.buffer, request), &delivered);
    read_state.bytes_read = result == 0 ? delivered : 0;
    return result;
}

int print_byte_chunk(std::span<const unsigned char> chunk)
{
    return out_bytes(chunk.data(), chunk.size());
}

int read_loop()
{
    for (;;) {
        std::uint64_t used = 0;
        // Byte mode lets the output move the bytes straight from the file
        // where it can; otherwise they are read and written here.
        Send result = run_settings.unicode
                          ? Send::copy
                          : out_file_range(read_state.file.handle, read_state.position,
                                           transfer_size, &used);
        if (result == Send::copy) {
            int shown = show_chunk(&used);
            if (shown > 0)
                return 1;
            result = shown == 0 ? Send::sent : Send::failed;
        }
        if (result == Send::failed)
            return -1;
        if (used == 0)
            return 0;
        read_state.position += used;
    }
}

int measure_file()
{
    std::uint64_t size = 0;
    std::size_t got = 0;
    FileHandle file = read_state.file.handle;
    if (file_size(file, &size) != 0 ||
        (!sizes_exact() && size != 0 && read_at(file, size - 1, std::span(measure_buffer, 1), &got) != 0))
        return report_read_error();
    if (sizes_exact() || got == 1) {
        read_state.size = size;
        return 0;
    }
    std::uint64_t length = 0;
    do {
        std::uint64_t room = std::min<std::uint64_t>(sizeof measure_buffer, measure_limit - length);
        if (room == 0)
            break;
        if (read_at(file, length,
                    std::span(measure_buffer, static_cast<std::size_t>(room)), &got) != 0)
            return report_read_error();
        length += got;
    } while (got != 0);
    read_state.size = length;
    return 0;
}

int run_display(int argc, const char* const* argv)
{
    RunSettings& settings = run_settings;
    platform_start();
    out_start();
    out_message(text::banner, FERRIK_VERSION);
    settings = RunSettings{};
    int parsed = parse_arguments(argc, argv, settings);
    if (parsed != 0) {
        print_usage();
        return finish(parsed > 0 ? 0 : -1);   // help asked for, or an error
    }
    OpenFailure why = OpenFailure::none;
    if (open_file(settings.file_name, &why) != 0) {
        report_open_failure(why, settings.file_name);
        return finish(-1);
    }
    if (!settings.unicode) {
        int mark = starts_with_byte_order_mark();
        if (mark < 0)
            return finish(-1);
        settings.unicode = mark == 1 && ask_to_show_as_text();
    }
    if (measure_file() != 0)
        return finish(-1);
    read_state.position = choose_start(settings, read_state.size);
    if (settings.unicode)
        read_state.position = utf16_start(read_state.position);
    for (;;) {
        int shown = read_loop();
        if (shown < 0)
            return finish(-1);
        if (!settings.follow) {
            // Without a later poll to try again, bytes that cannot be read
            // now are a failed read.
            if (shown > 0)
                return finish(report_read_error());
            return finish(settings.unicode ? print_utf16_end() : 0);
        }
        // Nothing is held while waiting where files are found again; what
        // has been read reaches a pipe before the wait, not a buffer later.
        release_file(&read_state.file);
        if (out_flush() != 0 || wait_for_change() != 0)
            return finish(-1);
    }
}

}  // namespace ferrik
