// A platform for unit tests: one scripted file, captured output, scripted
// standard input, and a clock that never really sleeps.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "display/display.h"
#include "platform/platform.h"

namespace fake {

struct Platform {
    std::string file_name;            // the one name that opens
    std::string content;              // the file's bytes
    std::int64_t size_override = -1;  // reported size when >= 0
    std::int64_t fail_read_at = -1;   // a read at this position fails
    bool fail_size = false;           // size queries fail
    ferrik::OpenFailure open_failure = ferrik::OpenFailure::missing;   // for other names
    std::string output;               // everything written to stdout
    std::string errors;               // everything reported on stderr
    std::string input;                // standard input
    std::size_t input_used = 0;
    bool terminal = false;            // standard output is a terminal
    bool transfer = false;            // it is a file, which takes send_to_stdout()
    bool fail_writes = false;
    int writes = 0;                   // raw_write() calls
    int beeps = 0;
    int pauses = 0;
    int max_pauses = 1000;            // a wait that never ends fails the test
    std::uint64_t waited_ms = 0;      // the pauses' lengths added up: the clock
    std::vector<unsigned> pause_lengths;
    std::function<void(int)> on_pause;   // called with the pause count
    // What is seen when the program blocks on standard input.
    std::function<void()> on_read_stdin;   // called before each read of it

    // Following by name.  Handle 3 is the file of `content`, handle 4 + i
    // is others[i].  `name_holds` says what file_name names now: 0 the
    // file of `content`, i + 1 others[i], or holds_nothing or
    // holds_directory.
    static constexpr int holds_nothing = -1;
    static constexpr int holds_directory = -2;
    std::vector<std::string> others;
    int name_holds = 0;
    // Files found again by identity at each use, as on Windows, instead of
    // kept open: nothing may be held through a pause, a size needs a
    // handle, a read one found for reading.
    bool found_again = false;
    std::vector<ferrik::FileHandle> gone;   // files that can no longer be found
    int refuse_finds = 0;                   // find_file() calls to refuse, for
    ferrik::Access refused_access = ferrik::Access::read;   // this access,
    ferrik::FileHandle refused_file = ferrik::no_file;     // of this file only, when set
    int refuse_reads = 0;                   // read_at() calls to refuse
    int refusals = 0;                       // refused so far
    // Handles given out, one entry each: the display and the follower may
    // each hold one to the same file.
    std::multiset<ferrik::FileHandle> open_handles;
    std::multiset<ferrik::FileHandle> readable;
    // Identities: volume 1, the index of `reused_index` for a file listed
    // there (a file ID handed out again), else the file's number, and a
    // birth time of its own for each file unless `no_birth_times`.
    std::map<ferrik::FileHandle, std::uint64_t> reused_index;
    bool no_birth_times = false;
    ferrik::FileHandle stdout_file = ferrik::no_file;   // the file standard output is
    bool reader_gone = false;         // standard output has lost its reader
    std::size_t queue_limit = 16;     // what queue_limit() says
    // Until when (on the fake's clock) write number n (from 1) to standard
    // output waits, as a reader that stalls would make it wait; 0 or unset:
    // it does not.  The follower's turns go on meanwhile: its thread would,
    // the fake runs them in the write.
    std::function<std::uint64_t(int)> write_waits_until;
    bool in_stalled_write = false;
    std::vector<ferrik::FileHandle> closed;   // close_followed() calls, by file
    ferrik::TextForm text_form = ferrik::TextForm::latin1;   // as the C locale gives
    std::string converted;            // what convert_text() was given, as it came
};

// Resets the fake and the output stream, and returns the fake's state.
Platform& reset();

// The same, with one file, named "f", that holds `content`.
Platform& reset_file(std::string content);
Platform& get();

// The records of a display that a test drives itself, apart from the
// ones run_display() owns.
extern ferrik::RunSettings settings;
extern ferrik::ReadState reader;
extern ferrik::Follower follower;
extern ferrik::FollowShare share;

// Opens the fake's file into `reader` and `follower`, as the run would,
// with settings.file_name "f" and the reader at position 0, and starts the
// follower's turns with `share` (after the settings are set: -b).
ferrik::FileHandle open_file();

// The identity the fake gives file `file`.
ferrik::FileIdentity identity_of(ferrik::FileHandle file);

// Runs the whole program, as `ferrik ARGS...`, against the fake.
int run(const std::vector<std::string>& args);

}  // namespace fake
