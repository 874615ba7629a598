// Every text the program itself prints: the banner, the usage, the
// messages, the question and the notices.  Each is a format for
// out_message() or err_message(): only %s and %c occur, and each line feed
// goes out as the platform's line end.  The tests, the fuzzers and the
// check of the manual page take their texts from here too, so that a
// message is changed with one edit.
#pragma once

#include <string_view>

namespace ferrik::text {

// On standard output, before anything else; %s is the version.
inline constexpr char banner[] = "ferrik %s\n";

inline constexpr char usage[] =
    "\n"
    "ferrik [+|-nnn] [-f] [-b] [-u] x:\\pathname\\filename.ext\n"
    "\n"
    "-b   - beeps when the ferrik -f resumes listing\n"
    "-f   - waits for more input from the file\n"
    "-u   - prints a unicode encoded text file\n"
    "+nnn - begins the list nnn bytes from the start of the file\n"
    "-nnn - begins the list nnn bytes from the end of the file\n"
    "       (Default offset is -400)\n";

// The command line's errors; exactly one is printed, then the usage.
inline constexpr char more_than_one_offset[] = "More than one offset specified\n";
inline constexpr char invalid_number_plus[] = "Invalid number (%s) after the '+'. \n";
inline constexpr char invalid_number_minus[] = "Invalid number (%s) after the '-'. \n";
inline constexpr char invalid_option_plus[] = "Invalid option '%c' following '+'\n";
inline constexpr char invalid_option_minus[] = "Invalid option '%s' following '-'\n";
inline constexpr char lone_minus[] = "Invalid Argument '-'";   // no line end: as it always was
inline constexpr char duplicate_f[] = "Duplicate argument '-f'\n";
inline constexpr char duplicate_b[] = "Duplicate argument '-b'\n";
inline constexpr char duplicate_u[] = "Duplicate argument '-u'\n";
inline constexpr char duplicate_name[] =
    "Duplicate filename or the file/path contains spaces. "
    "Enclose path and filename in quotes.\n";
inline constexpr char name_not_specified[] = "File name not specified\n";
inline constexpr char name_too_long[] = "File name too long\n";
inline constexpr char no_name[] = "Filename not specified\n";
inline constexpr char offset_too_big[] = "Offset too big \n";

// Why the file cannot be shown; %s is the name.
inline constexpr char no_such_file[] = "%s: No such file\n";
inline constexpr char permission_denied[] = "%s: Permission denied\n";
inline constexpr char is_a_directory[] = "%s: Is a directory\n";
inline constexpr char not_regular[] = "%s: Not a regular file\n";
inline constexpr char in_use[] = "%s: In use by another process\n";
inline constexpr char open_error[] = "%s: %s\n";   // the name, the system's words
// On standard error: standard output is the named file itself.
inline constexpr char is_standard_output[] = "%s: Is also standard output\n";

// A read or size query failed; %s is the name.
inline constexpr char read_error[] = "%s: Read error\n";

// Asked when a file starts with the UTF-16LE byte-order mark.
inline constexpr char question[] =
    "This file probably a unicode file. Display as unicode ? (y/n)";

// On standard error.  %s is the name, or the system's words.
inline constexpr char new_file_notice[] =
    "ferrik: %s: a new file has this name; showing it from its start\n";
inline constexpr char returned_notice[] =
    "ferrik: %s: a file shown before has this name again; showing what was added to it\n";
// The same words as `in_use`, so that a user learns one phrase.
inline constexpr char in_use_notice[] =
    "ferrik: %s: in use by another process; waiting\n";
inline constexpr char truncated_notice[] =
    "ferrik: %s: the file was truncated; showing it from its start\n";
inline constexpr char output_failure[] = "ferrik: standard output: %s\n";
// Files that stood under the name while the queue was full: the name, then
// how many.  Given where they would have come.
inline constexpr char lost_files_notice[] =
    "ferrik: %s: %s new files had this name and were not shown\n";

// Every text that may go to standard error (the question when standard
// output is not a terminal), for the check that README.txt names them all.
inline constexpr std::string_view on_standard_error[] = {
    question, new_file_notice, returned_notice, truncated_notice, in_use_notice,
    output_failure, is_standard_output, lost_files_notice,
};

// Every text above, for the checks that want them all.
inline constexpr std::string_view all[] = {
    banner, usage, more_than_one_offset, invalid_number_plus, invalid_number_minus,
    invalid_option_plus, invalid_option_minus, lone_minus, duplicate_f, duplicate_b,
    duplicate_u, duplicate_name, name_not_specified, name_too_long, no_name,
    offset_too_big, no_such_file, permission_denied, is_a_directory, not_regular,
    in_use, open_error, is_standard_output, read_error, question, new_file_notice,
    returned_notice, truncated_notice, in_use_notice, output_failure, lost_files_notice,
};

}  // namespace ferrik::text
