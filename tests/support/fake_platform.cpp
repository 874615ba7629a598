/*
 * Implements the ferrik platform functions over one process-wide fake::Platform record, so unit
 * tests script files, sizes, failures and standard input and then read back output, pauses and
 * closes. reset() clears that record and the output stream; open_file() then drives the display's
 * own open and follower start against it. Handles are file numbers: 3 is `content`, 4 + i is
 * others[i]. With found_again set, sizes, reads and pauses check which handles are given out, and
 * a misuse fails the test.
 */
#include "tests/support/fake_platform.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

#include <gtest/gtest.h>

#include "display/display.h"

namespace fake {
namespace {
Platform state;
}

Platform& reset()
{
    // Replaced whole, so no count, callback or script of a previous test carries over.
    state = Platform{};
    ferrik::out_start();
    return state;
}

Platform& reset_file(std::string content)
{
    reset();
    state.file_name = std::string(1, 'f');   // = "f" draws a false -Wrestrict from g++ 12
    state.content = std::move(content);
    return state;
}

Platform& get()
{
    return state;
}

// Plain globals that open_file() fills, for tests that drive a display without run_display().
ferrik::RunSettings settings;
ferrik::ReadState reader;
ferrik::Follower follower;
ferrik::FollowShare share;

ferrik::FileHandle open_file()
{
    ferrik::OpenFailure why;
    settings.file_name[0] = 'f';
    settings.file_name[1] = '\0';
    // A follower already started on `share` is stopped first, so a second open_file() in one test
    // starts afresh.
    ferrik::stop_follower(&share);
    ferrik::open_shown_file(settings.file_name, &follower, &reader, &why);
    ferrik::start_follower(settings, &follower, {0, 0, true, false}, &share);
    reader.share = &share;
    return reader.file.handle;
}

ferrik::FileIdentity identity_of(ferrik::FileHandle file)
{
    auto reused = state.reused_index.find(file);
    std::uint64_t index =
        reused != state.reused_index.end() ? reused->second : static_cast<std::uint64_t>(file);
    // E.g. handle 4 gives {1, 4, 1004}, or {1, 4, 0} with no_birth_times; a reused_index entry of
    // 3 for handle 4 gives {1, 3, 1004}, which differs from handle 3 only in its birth time.
    std::uint64_t born = state.no_birth_times ? 0 : 1000 + static_cast<std::uint64_t>(file);
    return {1, index, born};
}

int run(const std::vector<std::string>& args)
{
    // argv[0] is fixed; the c_str() pointers stay valid because `args` outlives the call.
    std::vector<const char*> argv{"ferrik"};
    for (const std::string& a : args)
        argv.push_back(a.c_str());
    return ferrik::run_display(static_cast<int>(argv.size()), argv.data());
}

}  // namespace fake

namespace ferrik {

using fake::state;

const char line_end[] = "\n";
const char help_switch[] = "";
const bool quoted_names = false;
const bool drive_paths = false;

int platform_start()
{
    return 0;
}

OutputKind stdout_kind()
{
    return state.terminal ? OutputKind::terminal
           : state.transfer ? OutputKind::file
                            : OutputKind::pipe;
}

// Gives out `file` for `access`: the handle is the file's number.
static void hand_out(FileHandle file, Access access)
{
    state.open_handles.insert(file);
    if (access == Access::read)
        state.readable.insert(file);
}

int open_followed(const char* name, Access access, FollowedFile* file, OpenFailure* why)
{
    // An empty file_name never opens, whatever name is asked for.
    bool named = !state.file_name.empty() && state.file_name == name;
    if (named && state.name_holds >= 0) {
        // name_holds 0 opens handle 3, the file of `content`; 1 opens handle 4, others[0].
        FileHandle h = 3 + state.name_holds;
        *file = {h, fake::identity_of(h), no_file};
        hand_out(h, access);
        return 0;
    }
    *why = !named ? state.open_failure
           : state.name_holds == fake::Platform::holds_directory ? OpenFailure::directory
                                                                 : OpenFailure::missing;
    return -1;
}

Found find_file(FollowedFile* file, Access access)
{
    // Outside found_again the handle given at open is kept and always ready.
    if (!state.found_again)
        return Found::ready;
    // The old handle is given back before the search, so a gone file leaves nothing held.
    release_file(file);
    // Found by its identity, as by a file ID and a creation time.
    FileHandle h = no_file;
    // Tries handles 3 to 3 + others.size(); the last whose identity matches and that is not in
    // `gone` wins.
    for (FileHandle f = 3; f < 4 + static_cast<FileHandle>(state.others.size()); ++f)
        if (same_file(fake::identity_of(f), file->identity) &&
            std::find(state.gone.begin(), state.gone.end(), f) == state.gone.end())
            h = f;
    if (h == no_file)
        return Found::gone;
    // A refusal is used up only by a find with refused_access and, when refused_file is set, of
    // that file; other finds go through.
    if (state.refuse_finds > 0 && access == state.refused_access &&
        (state.refused_file == no_file || state.refused_file == h)) {
        --state.refuse_finds;
        ++state.refusals;
        return Found::refused;
    }
    file->handle = h;
    hand_out(h, access);
    return Found::ready;
}

// A copy is marked by its place: it is not counted among the closes.
constexpr FileHandle copy_mark = 1;

int copy_followed(const FollowedFile& file, FollowedFile* copy)
{
    *copy = file;
    // Marked through `place`, which close_followed() checks.
    copy->place = copy_mark;
    // When files are found again a copy holds no handle of its own: it must find one first.
    if (state.found_again)
        copy->handle = no_file;
    return 0;
}

std::size_t queue_limit()
{
    return state.queue_limit;
}

// The fake's clock is the test's: the follower runs in step with it, on
// the display's thread.
int start_follower_thread(void (*)(void*), void*)
{
    return -1;
}

void join_follower_thread()
{
}

// Takes one handle given out for `file` back.
static void take_back(std::multiset<FileHandle>* given, FileHandle file)
{
    auto one = given->find(file);
    if (one != given->end())
        given->erase(one);
}

void release_file(FollowedFile* file)
{
    if (!state.found_again)
        return;
    take_back(&state.open_handles, file->handle);
    take_back(&state.readable, file->handle);
    file->handle = no_file;
}

void close_followed(FollowedFile* file)
{
    // A copy's close is not recorded in `closed`; outside found_again release_file does nothing,
    // as hand_out was never called for the copy.
    if (file->place == copy_mark) {
        release_file(file);
        file->handle = no_file;
        file->place = no_file;
        return;
    }
    take_back(&state.open_handles, file->handle);
    take_back(&state.readable, file->handle);
    // Records the identity's index, so a file whose ID is reused shows under that index.
    state.closed.push_back(static_cast<FileHandle>(file->identity.index));
    file->handle = no_file;
}

// The bytes behind a handle.
static const std::string& content_of(FileHandle file)
{
    // Handles below 4 read `content`; an unknown higher handle throws from at().
    return file >= 4 ? state.others.at(static_cast<std::size_t>(file - 4)) : state.content;
}

static std::uint64_t current_size(FileHandle file)
{
    // The override applies to handle 3 alone.
    return state.size_override >= 0 && file == 3 ? static_cast<std::uint64_t>(state.size_override)
                                                 : content_of(file).size();
}

int read_at(FileHandle file, std::uint64_t position, std::span<unsigned char> buffer,
            std::size_t* delivered)
{
    // Checks run in order: readability, a scripted refusal (returns 1, nothing delivered), a
    // failing position, then the copy.
    if (state.found_again && !state.readable.contains(file)) {
        ADD_FAILURE() << "read of file " << file << ", which is not open for reading";
        return -1;
    }
    if (state.refuse_reads > 0) {
        --state.refuse_reads;
        ++state.refusals;
        return 1;
    }
    if (state.fail_read_at >= 0 && position == static_cast<std::uint64_t>(state.fail_read_at))
        return -1;
    const std::string& content = content_of(file);
    // A size above the content reads only what exists; e.g. 10 bytes with size_override 4, read at
    // 2 into 100 bytes, delivers 2.
    std::uint64_t end = std::min<std::uint64_t>(current_size(file), content.size());
    if (state.size_override == 0 && file == 3)
        end = content.size();   // a size of 0 reported, as /proc does, bytes delivered
    std::size_t n = 0;
    if (position < end)
        n = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), end - position));
    // With nothing to copy the source offset is 0, so no pointer past the content is formed.
    std::memcpy(buffer.data(), content.data() + (n ? position : 0), n);
    *delivered = n;
    return 0;
}

Send send_to_stdout(FileHandle file, std::uint64_t position, std::uint64_t count,
                    std::uint64_t* sent)
{
    unsigned char chunk[7];   // odd and small, so that transfers take many calls
    std::size_t n = 0;
    // At most 7 bytes per call; `sent` tells the caller how far it got, so it calls again for the
    // rest.
    read_at(file, position, std::span(chunk, std::min<std::uint64_t>(count, sizeof chunk)), &n);
    *sent = n;
    return raw_write(Stream::out, chunk, n) == 0 ? Send::sent : Send::copy;
}

int file_size(FileHandle file, std::uint64_t* size)
{
    // In found_again mode a size needs a handle given out, for either access.
    if (state.found_again && !state.open_handles.contains(file)) {
        ADD_FAILURE() << "size of file " << file << ", which is not open";
        return -1;
    }
    if (state.fail_size)
        return -1;
    *size = current_size(file);
    return 0;
}

bool sizes_exact()
{
    return state.found_again;
}

void pause_ms(unsigned milliseconds)
{
    // The display holds its file through a write that waits; the follower
    // holds nothing through a pause.
    if (state.found_again && !state.open_handles.empty() && !state.in_stalled_write) {
        ADD_FAILURE() << "file " << *state.open_handles.begin() << " is held through a pause";
        std::abort();
    }
    // No real sleep: the lengths add up to waited_ms, the fake's clock.
    ++state.pauses;
    state.waited_ms += milliseconds;
    state.pause_lengths.push_back(milliseconds);
    // A wait past max_pauses aborts instead of looping forever.
    if (state.pauses > state.max_pauses) {
        ADD_FAILURE() << "the wait did not end after " << state.max_pauses << " polls";
        std::abort();
    }
    // Runs after the counts are updated, so the callback sees this pause counted.
    if (state.on_pause)
        state.on_pause(state.pauses);
}

void sound_beep()
{
    ++state.beeps;
}

int raw_write(Stream to, const void* data, std::size_t count)
{
    // Standard error is collected apart: never counted, stalled or failed.
    if (to == Stream::err) {
        state.errors.append(static_cast<const char*>(data), count);
        return 0;
    }
    ++state.writes;
    // in_stalled_write keeps a write made inside a follower turn from stalling again, and lets
    // pause_ms() allow held handles meanwhile.
    if (state.write_waits_until && !state.in_stalled_write) {
        const std::uint64_t until = state.write_waits_until(state.writes);
        state.in_stalled_write = true;
        // Each follower turn that pauses advances waited_ms, so the loop ends once the clock
        // reaches `until`.
        while (state.waited_ms < until) {
            const std::uint64_t before = state.waited_ms;
            follower_turns(1);
            if (state.waited_ms == before)
                break;   // no follower started: nothing goes on
        }
        state.in_stalled_write = false;
    }
    // A failing write still stalls first, then drops its bytes.
    if (state.fail_writes)
        return -1;
    state.output.append(static_cast<const char*>(data), count);
    return 0;
}

int read_stdin_char()
{
    if (state.on_read_stdin)
        state.on_read_stdin();
    // Input runs out to -1; bytes come back unsigned, so 0xFF is 255, not -1.
    if (state.input_used >= state.input.size())
        return -1;
    return static_cast<unsigned char>(state.input[state.input_used++]);
}

const char* last_error_text()
{
    return "error";
}

// ---- Following a file by its name -----------------------------------------

int name_identity(const char* name, FileIdentity* id)
{
    // Names nothing unless it is the scripted name and that name holds a file.
    if (state.file_name != name || state.name_holds < 0)
        return -1;
    *id = fake::identity_of(3 + state.name_holds);
    return 0;
}

int stdout_identity(FileIdentity* id)
{
    if (state.stdout_file == no_file)
        return -1;
    *id = fake::identity_of(state.stdout_file);
    // Birth time cleared, unlike the identity identity_of() gives the same file.
    id->born = 0;
    return 0;
}

bool stdout_reader_gone()
{
    return state.reader_gone;
}

void raise_broken_pipe()
{
}

// ---- Text beyond ASCII: the UTF-16 display's output, the command line and
// ---- file names.

const bool program_text_converted = false;

TextForm text_form()
{
    return state.text_form;
}

// The converted text joins the output as it came, so that tests see where
// it went; state.converted keeps it apart as well.
std::size_t convert_text(const char* utf8, std::size_t count, char* out, std::size_t room,
                         std::size_t* used)
{
    // Copies bytes unchanged, at most `room` of them; the rest waits for another call.
    std::size_t n = std::min(count, room);
    state.converted.append(utf8, n);
    std::memcpy(out, utf8, n);
    *used = n;
    return n;
}

bool is_console(Stream)
{
    return false;
}

int write_console(Stream to, const char* utf8, std::size_t count)
{
    // Console text lands in the same captured output and errors as raw writes.
    return raw_write(to, utf8, count);
}

int take_command_line(int*, const char* const**)
{
    // Changes nothing and reports success.
    return 0;
}

}  // namespace ferrik
