// The run driver and the byte display.
#include "display/display.h"

#include <algorithm>

#include "text/texts.h"
#include "version.h"

namespace ferrik {

namespace {

// The run's records, owned here and handed to whatever uses them.
RunSettings run_settings;
ReadState read_state;
Follower follower;
FollowShare follow_share;

// measure_length()'s own: reading a file through to measure it leaves the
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
int show_chunk(const RunSettings& settings, ReadState* reader, std::uint64_t* used)
{
    int got = read_chunk(reader, read_size);
    if (got < 0)
        return report_read_error(settings);
    *used = 0;
    if (got == 1)
        return 1;   // the carried bytes stay: they are still there
    std::span<const unsigned char> chunk(reader->buffer, reader->bytes_read);
    std::size_t shown = chunk.size();
    int result = 0;
    if (chunk.empty())
        shown = 0;
    else if (settings.unicode)
        result = print_utf16_chunk(chunk, reader->position, &shown);
    else
        result = print_byte_chunk(chunk);
    reader->carried = chunk.size() - shown;
    *used = shown;
    return result;
}

// Whether the file starts with the byte-order mark, as
// starts_with_byte_order_mark().  A read refused for now is tried again at
// the pace of a quiet file with -f, and is a read error without it, as in
// the read loop.  Returns 1, 0, or -1 after an error (reported).
int check_mark(const RunSettings& settings, Follower* follower, ReadState* reader)
{
    for (;;) {
        int mark = starts_with_byte_order_mark(settings, reader);
        if (mark != 2) {
            note_refusal(follower, false, true);   // read: a later refusal counts afresh
            return mark;
        }
        if (!settings.follow)
            return report_read_error(settings);
        Found found;
        do {
            // Refused for long, the file is named, as a refused shown file is.
            if (note_refusal(follower, true, false))
                err_message(text::in_use_notice, settings.file_name);
            release_file(&reader->file);
            if (out_flush() != 0 || out_check_reader() != 0)
                return -1;
            follow_pause(follower);
            found = find_file(&reader->file, Access::read);
        } while (found == Found::refused);
        if (found == Found::gone)
            return report_read_error(settings);
    }
}

}  // namespace

bool is_standard_output_file(const FileIdentity& id)
{
    // Volume and index alone, not same_file(): standard output's identity
    // has no birth time, and two files open at once never share both.
    FileIdentity out;
    return stdout_identity(&out) == 0 && out.volume == id.volume && out.index == id.index;
}

int report_read_error(const RunSettings& settings)
{
    out_message(text::read_error, settings.file_name);
    return -1;
}

int open_shown_file(const char* name, Follower* follower, ReadState* reader, OpenFailure* why)
{
    *follower = Follower{};
    follower->name = name;
    follower->shown.handle = no_file;
    reader->file.handle = no_file;
    reader->position = 0;
    reader->carried = 0;
    reader->bytes_read = 0;
    reader->share = nullptr;
    if (open_followed(name, Access::read, &follower->shown, why) != 0)
        return -1;
    if (copy_followed(follower->shown, &reader->file) != 0) {
        *why = OpenFailure::other;
        close_followed(&follower->shown);
        return -1;
    }
    release_file(&follower->shown);
    if (find_file(&reader->file, Access::read) != Found::ready) {
        *why = OpenFailure::in_use;   // gone or refused in the moment since the open
        close_followed(&reader->file);
        close_followed(&follower->shown);
        return -1;
    }
    return 0;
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

int read_chunk(ReadState* reader, std::size_t request)
{
    std::size_t delivered = 0;
    int result = read_at(reader->file.handle, reader->position,
                         std::span(reader->buffer, request), &delivered);
    reader->bytes_read = result == 0 ? delivered : 0;
    return result;
}

int print_byte_chunk(std::span<const unsigned char> chunk)
{
    return out_bytes(chunk.data(), chunk.size());
}

int read_loop(const RunSettings& settings, ReadState* reader)
{
    for (;;) {
        if (reader->share != nullptr && truncation_found(reader->share))
            return 0;
        std::uint64_t used = 0;
        // Byte mode lets the output move the bytes straight from the file
        // where it can; otherwise they are read and written here.
        Send result = settings.unicode
                          ? Send::copy
                          : out_file_range(reader->file.handle, reader->position,
                                           transfer_size, &used);
        if (result == Send::copy) {
            int shown = show_chunk(settings, reader, &used);
            if (shown > 0)
                return 1;
            result = shown == 0 ? Send::sent : Send::failed;
        }
        if (result == Send::failed)
            return -1;
        if (used == 0)
            return 0;
        reader->position += used;
    }
}

int measure_length(FileHandle file, Length* length)
{
    std::uint64_t size = 0;
    std::size_t got = 0;
    if (file_size(file, &size) != 0 ||
        (!sizes_exact() && size != 0 && read_at(file, size - 1, std::span(measure_buffer, 1), &got) != 0))
        return -1;
    if (sizes_exact() || got == 1) {
        *length = {size, true};
        return 0;
    }
    std::uint64_t bytes = 0;
    do {
        std::uint64_t room = std::min<std::uint64_t>(sizeof measure_buffer, measure_limit - bytes);
        if (room == 0) {
            *length = {bytes, false};   // at least this long
            return 0;
        }
        if (read_at(file, bytes,
                    std::span(measure_buffer, static_cast<std::size_t>(room)), &got) != 0)
            return -1;
        bytes += got;
    } while (got != 0);
    *length = {bytes, true};
    return 0;
}

int run_display(int argc, const char* const* argv)
{
    RunSettings& settings = run_settings;
    ReadState* reader = &read_state;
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
    if (open_shown_file(settings.file_name, &follower, reader, &why) != 0) {
        report_open_failure(why, settings.file_name);
        return finish(-1);
    }
    if (is_standard_output_file(follower.shown.identity)) {
        // Nothing goes into the file, not even the banner: the message
        // goes where a person sees it.
        out_discard();
        err_message(text::is_standard_output, settings.file_name);
        return -1;
    }
    if (!settings.unicode) {
        int mark = check_mark(settings, &follower, reader);
        if (mark < 0)
            return finish(-1);
        settings.unicode = mark == 1 && ask_to_show_as_text();
    }
    Length length;
    if (measure_length(reader->file.handle, &length) != 0)
        return finish(report_read_error(settings));
    follower.length = length;
    reader->position = choose_start(settings, length.bytes);
    if (settings.unicode)
        reader->position = utf16_start(reader->position);
    if (settings.follow) {
        start_follower(settings, &follower, {reader->position, reader->position, true, false},
                       &follow_share);
        reader->share = &follow_share;
    }
    for (;;) {
        int shown = read_loop(settings, reader);
        if (shown < 0) {
            stop_follower(&follow_share);
            return finish(-1);
        }
        if (!settings.follow) {
            // Without a later poll to try again, bytes that cannot be read
            // now are a failed read.
            if (shown > 0)
                return finish(report_read_error(settings));
            return finish(settings.unicode ? print_utf16_end(*reader) : 0);
        }
        // No handle is kept while waiting where files are found again; what
        // has been read reaches a pipe before the wait, not a buffer later.
        release_file(&reader->file);
        if (out_flush() != 0 || wait_for_change(settings, &follow_share, reader) != 0) {
            stop_follower(&follow_share);
            return finish(-1);
        }
    }
}

}  // namespace ferrik
