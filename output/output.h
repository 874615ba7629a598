// How everything the program writes leaves it: the file's bytes, the
// UTF-16 display's text, the program's own text and the question, on
// standard output and standard error.  The same on every platform: it sits
// on top of the platform's raw writes and its one conversion, convert_text()
// (or a console's write_console()).
// To a terminal every call goes out at once; to a file or pipe, output is
// gathered and written in large pieces.  After the first failed write to
// standard output every later call fails too.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/platform.h"

namespace ferrik {

/* Starts the stream afresh, before anything is written: nothing gathered,
   nothing failed, and what standard output is looked up once. */
void out_start();

/* What out_start() found standard output to be. */
OutputKind out_kind();

/* Writes file content as it is.  Returns 0, or -1 once output has failed. */
int out_bytes(const void* data, std::size_t count);

/*
** Writes up to `count` bytes of `file` at `position` as they are.  Sends
** them straight from the file only into a file or device: a pipe or socket
** would be handed references to the file's cached pages rather than copies,
** and a writer that rewrote or truncated that part of the file before the
** reader took them would change what was shown.  Returns Send::sent with
** *sent set, Send::copy when the caller must read and write the bytes
** itself, or Send::failed once output has failed.
*/
Send out_file_range(FileHandle file, std::uint64_t position,
                    std::uint64_t count, std::uint64_t* sent);

/*
** Writes UTF-8 text of the UTF-16 display, whole characters only: as it is
** where text_form() is TextForm::utf8, converted where it is
** TextForm::converted.  Returns 0, or -1 once output has failed.
*/
int out_text(const unsigned char* utf8, std::size_t count);

/*
** Puts a question where a person will see it, after everything gathered
** before it: on standard output when that is a terminal, else on standard
** error.  Returns 0, or -1 once output has failed (nothing is asked then).
*/
int out_question(const char* question);

/* Formats the program's own text, printf-style (only %s and %c), and
   writes it with each line feed turned into line_end.  Returns 0, or -1
   once output has failed. */
int out_message(const char* format, ...)
    __attribute__((format(printf, 1, 2)));

/* Writes out whatever is gathered.  Returns 0, or -1 once output failed. */
int out_flush();

/* Drops whatever is gathered and not yet written. */
void out_discard();

/* True once a write to standard output has failed. */
bool out_failed();

/*
** Fails as a write would when standard output is a pipe or socket whose
** reader has gone, without writing: where the system has SIGPIPE that ends
** the process (raise_broken_pipe()); otherwise output counts as failed from
** then on.  Costs one cheap query, and none into a terminal, file or
** device.  Returns 0, or -1 once output has failed.
*/
int out_check_reader();

/* Formats a line of the program's own, as out_message() does, and writes it
   to standard error at once, never to standard output. */
void err_message(const char* format, ...)
    __attribute__((format(printf, 1, 2)));

/* Reports the failure of standard output on standard error:
   "ferrik: standard output: <the system's words for it>". */
void report_output_failure();

}  // namespace ferrik
