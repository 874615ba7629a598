// Windows implementation of the raw platform operations.  Everything goes
// through the kernel's handles; the C runtime's streams are not used, so
// nothing between the file and the output translates a byte.
#include <cstdio>
#include <cwchar>

#include "platform/platform.h"
#include "platform/windows_calls.h"
#include "text/utf8.h"

namespace ferrik {

const char line_end[] = "\r\n";
const char help_switch[] = "/?";
const bool quoted_names = true;
const bool drive_paths = true;

SystemCalls system_calls = {
    ::GetStdHandle, ::GetFileType, ::GetConsoleMode, ::GetFullPathNameW, ::GetFileAttributesW,
    ::CreateFileW, ::OpenFileById, ::GetFileInformationByHandle, ::GetFileInformationByHandleEx,
    ::CloseHandle, ::DuplicateHandle, ::GetCurrentProcess,
    ::ReadFile, ::GetFileSizeEx, ::Sleep, ::CreateThread, ::WaitForSingleObject, ::Beep, ::WriteFile, ::WriteConsoleW, ::FormatMessageW,
    ::GetModuleHandleW, ::GetProcAddress, ::GetCommandLineW, ::CommandLineToArgvW, ::LocalFree,
};

namespace {

// Every call below goes through the table.
SystemCalls& sys = system_calls;

// A console takes a limited amount in one write on older systems; a file or
// pipe takes anything that fits a DWORD.
constexpr DWORD console_piece = 32 * 1024;
constexpr DWORD handle_piece = 1u << 30;

// Room for the longest name the command line accepts, converted (never
// more UTF-16 units than bytes of UTF-8), and its NUL.
constexpr int wide_name_size = file_name_size;

// Room for a full path in the "\\?\" form: the system's longest path and
// the prefix.
constexpr DWORD long_path_size = 32768 + 8;

struct StandardStreams {
    bool started;
    HANDLE in;        // null when the process was given no usable handle
    HANDLE out;
    HANDLE err;
    bool console;     // standard output is a console
    bool err_console; // standard error is a console
    bool creation_times;  // files keep their creation time (not under Wine)
};

StandardStreams streams;
thread_local DWORD kept_error;   // GetLastError() of the last failed open or write,
                                 // each thread's own
wchar_t wide_name[wide_name_size];
wchar_t long_path[long_path_size];
wchar_t place_path[long_path_size];
char error_text[256];

// Returns the standard handle `which`, or null when there is none or it is
// not a handle of this process.  A handle value that was never valid here
// could otherwise be handed out again by the next open, and standard output
// or input would then be aimed at the shown file.
HANDLE usable_handle(DWORD which)
{
    HANDLE h = sys.GetStdHandle(which);
    if (h == nullptr || h == INVALID_HANDLE_VALUE)
        return nullptr;
    SetLastError(NO_ERROR);
    if (sys.GetFileType(h) == FILE_TYPE_UNKNOWN && GetLastError() != NO_ERROR)
        return nullptr;
    return h;
}

const StandardStreams& standard()
{
    if (!streams.started)
        platform_start();
    return streams;
}

HANDLE handle_of(FileHandle file)
{
    return reinterpret_cast<HANDLE>(file);
}

// The one write loop: writes all `count` units to `h`, at most `most` in
// one call, as bytes through WriteFile or, with `wide`, as UTF-16 units to
// a console through WriteConsoleW.  A write that takes nothing is a
// failure, or the loop would never end.  Returns 0, or -1 with the error
// kept.
int write_all(HANDLE h, const void* data, std::size_t count, bool wide, DWORD most)
{
    const char* p = static_cast<const char*>(data);
    while (count > 0) {
        DWORD piece = count > most ? most : static_cast<DWORD>(count);
        DWORD written = 0;
        BOOL ok = wide ? sys.WriteConsoleW(h, p, piece, &written, nullptr)
                       : sys.WriteFile(h, p, piece, &written, nullptr);
        if (ok == 0 || written == 0) {
            kept_error = ok == 0 ? GetLastError() : ERROR_WRITE_FAULT;
            return -1;
        }
        p += written * (wide ? sizeof(wchar_t) : 1);
        count -= written;
    }
    return 0;
}

// The handle of a standard stream (null when there is none), and whether
// it is a console.
HANDLE handle_for(Stream to, bool* console)
{
    const StandardStreams& s = standard();
    *console = to == Stream::out ? s.console : s.err_console;
    HANDLE h = to == Stream::out ? s.out : s.err;
    if (h == nullptr)
        kept_error = ERROR_INVALID_HANDLE;
    return h;
}

// A file ID is handed out again once its file is deleted: at once on FAT
// and exFAT, whose IDs are places in a directory, on a share served from
// Linux, whose IDs are inode numbers, on ReFS, and under Wine (inode
// numbers again).  The creation time tells the new file from the old one:
// Microsoft documents it as set when the file is made and kept through
// writes and renames.  (File tunneling can give a file made under a name
// freed less than 15 seconds before the old file's creation time; such a
// file is then taken for the old one, as it is by programs that look at
// names.)  Wine reports a file's Unix modification time as its creation
// time, which every write changes: there the creation time tells nothing
// and is left out (0), as on a POSIX system without birth times.
FileIdentity identity_of(const BY_HANDLE_FILE_INFORMATION& info)
{
    std::uint64_t created = (std::uint64_t{info.ftCreationTime.dwHighDateTime} << 32) |
                            info.ftCreationTime.dwLowDateTime;
    return {info.dwVolumeSerialNumber,
            (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow,
            standard().creation_times ? created : 0};
}

// The one test of "a file whose bytes can be shown": a disk file that is
// not a directory.  Returns OpenFailure::none for one, with *info filled
// for the caller; else what it is, or OpenFailure::other with the error
// kept when it cannot be told.
OpenFailure kind_of(HANDLE h, BY_HANDLE_FILE_INFORMATION* info)
{
    if (sys.GetFileType(h) != FILE_TYPE_DISK)
        return OpenFailure::not_regular;
    if (sys.GetFileInformationByHandle(h, info) == 0) {
        kept_error = GetLastError();
        return OpenFailure::other;
    }
    return (info->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? OpenFailure::directory
                                                                    : OpenFailure::none;
}

bool starts_with(const wchar_t* text, const wchar_t* prefix)
{
    for (; *prefix != L'\0'; ++text, ++prefix)
        if (*text != *prefix)
            return false;
    return true;
}

/*
** The UTF-8 `name` as the name to hand to the system, or null with
** GetLastError() set when it is not UTF-8 or its full path cannot be had.
** A name whose full path fits in MAX_PATH is handed over as it is; a longer
** one, which the system opens only without its MAX_PATH limit, in the
** "\\?\" form of its full path ("\\?\UNC\server\share\..." for
** "\\server\share\..."), which the system takes as it stands.  A name that
** already starts with "\\?\" is used as it is.
*/
const wchar_t* system_name(const char* name)
{
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name, -1, wide_name,
                            wide_name_size) == 0)
        return nullptr;
    if (starts_with(wide_name, L"\\\\?\\"))
        return wide_name;
    // The full path lands after the room for "\\?\UNC", so that the prefix
    // can be put in front of it.
    constexpr DWORD room = 7;
    wchar_t* full = long_path + room;
    DWORD length = sys.GetFullPathNameW(wide_name, long_path_size - room, full, nullptr);
    if (length == 0)
        return nullptr;
    if (length >= long_path_size - room) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return nullptr;
    }
    if (length < MAX_PATH || starts_with(full, L"\\\\.\\"))
        return wide_name;
    if (starts_with(full, L"\\\\")) {   // \\server\share: \\?\UNC\server\share
        full -= 6;
        std::wmemcpy(full, L"\\\\?\\UNC", 7);
    } else {
        full -= 4;
        std::wmemcpy(full, L"\\\\?\\", 4);
    }
    return full;
}

}  // namespace

// The three standard handles are looked up once, before any file is
// opened.  A missing or invalid one is remembered as absent: every write to
// it then fails with ERROR_INVALID_HANDLE and every read sees the end of
// input.
int platform_start()
{
    streams.started = true;
    streams.in = usable_handle(STD_INPUT_HANDLE);
    streams.out = usable_handle(STD_OUTPUT_HANDLE);
    streams.err = usable_handle(STD_ERROR_HANDLE);
    DWORD mode = 0;
    streams.console = streams.out != nullptr && sys.GetConsoleMode(streams.out, &mode) != 0;
    streams.err_console = streams.err != nullptr && sys.GetConsoleMode(streams.err, &mode) != 0;
    // Wine's ntdll, and no Windows one, has wine_get_version.
    HMODULE ntdll = sys.GetModuleHandleW(L"ntdll.dll");
    streams.creation_times =
        ntdll == nullptr || sys.GetProcAddress(ntdll, "wine_get_version") == nullptr;
    return 0;
}

OutputKind stdout_kind()
{
    const StandardStreams& s = standard();
    if (s.console)
        return OutputKind::terminal;
    if (s.out == nullptr)
        return OutputKind::pipe;
    DWORD type = sys.GetFileType(s.out);
    return type == FILE_TYPE_DISK || type == FILE_TYPE_CHAR ? OutputKind::file
                                                            : OutputKind::pipe;
}

// Names the failure of CreateFileW, or of what it opened.
static OpenFailure open_failure(DWORD error)
{
    kept_error = error;
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH:
        return OpenFailure::missing;
    case ERROR_ACCESS_DENIED:
        return OpenFailure::denied;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        return OpenFailure::in_use;
    case 433:   // ERROR_NO_SUCH_DEVICE, what Wine says of a socket
    case ERROR_DEV_NOT_EXIST:
    case ERROR_BAD_DEVICE:
    case ERROR_PIPE_BUSY:
        return OpenFailure::not_regular;
    default:
        return OpenFailure::other;
    }
}

namespace {

// Sharing read, write and delete: whatever ferrik holds, another process
// may go on writing, rename or delete the file.
constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The least that answers: attributes give the size and take no data
// access, which no other process's sharing refuses.
DWORD rights_for(Access access)
{
    return access == Access::read ? GENERIC_READ : FILE_READ_ATTRIBUTES;
}

// A handle to the directory that `path` names a file in, for finding the
// file again by its identity, or INVALID_HANDLE_VALUE with the error kept.
// It shares everything and asks for no access to the directory's content.
HANDLE open_place(const wchar_t* path)
{
    wchar_t* name_part = nullptr;
    DWORD length = sys.GetFullPathNameW(path, long_path_size, place_path, &name_part);
    if (length == 0 || length >= long_path_size || name_part == nullptr) {
        kept_error = length == 0 ? GetLastError() : ERROR_FILENAME_EXCED_RANGE;
        return INVALID_HANDLE_VALUE;
    }
    *name_part = L'\0';
    HANDLE h = sys.CreateFileW(place_path, FILE_READ_ATTRIBUTES, share_all, nullptr, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        kept_error = GetLastError();
    return h;
}

// Opens the file with the ID `index` on the volume of `place`.
HANDLE open_by_id(FileHandle place, std::uint64_t index, Access access)
{
    FILE_ID_DESCRIPTOR id = {};
    id.dwSize = sizeof id;
    id.Type = FileIdType;
    id.FileId.QuadPart = static_cast<LONGLONG>(index);
    return sys.OpenFileById(handle_of(place), &id, rights_for(access), share_all, nullptr,
                            FILE_FLAG_SEQUENTIAL_SCAN);
}

// True when `place` can serve to find the file with identity `id` again:
// it is on the file's own volume (a name that is a link to a file on
// another volume has its directory on the link's), and that volume opens
// files by their ID.
bool finds_again(HANDLE place, const FileIdentity& id)
{
    BY_HANDLE_FILE_INFORMATION info = {};
    if (sys.GetFileInformationByHandle(place, &info) == 0 ||
        info.dwVolumeSerialNumber != id.volume)
        return false;
    HANDLE probe = open_by_id(reinterpret_cast<FileHandle>(place), id.index, Access::size);
    if (probe == INVALID_HANDLE_VALUE)
        return false;
    sys.CloseHandle(probe);
    return true;
}

}  // namespace

// The name is UTF-8 (take_command_line()) and is converted to the UTF-16 the
// file system takes, so that any name reaches it as the user typed it
// (system_name()).  A directory is looked for first, since CreateFileW
// refuses one as access denied.  The file's directory is kept open as the
// place to find the file again: a directory handle that shares everything
// keeps no one from renaming or deleting the files in it.
int open_followed(const char* name, Access access, FollowedFile* file, OpenFailure* why)
{
    const wchar_t* path = system_name(name);
    if (path == nullptr) {
        *why = open_failure(GetLastError());
        return -1;
    }
    DWORD attributes = sys.GetFileAttributesW(path);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        *why = OpenFailure::directory;
        return -1;
    }
    HANDLE h = sys.CreateFileW(path, rights_for(access), share_all, nullptr, OPEN_EXISTING,
                               FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        *why = open_failure(GetLastError());
        return -1;
    }
    BY_HANDLE_FILE_INFORMATION info = {};
    *why = kind_of(h, &info);
    if (*why != OpenFailure::none) {
        sys.CloseHandle(h);
        return -1;
    }
    *file = {reinterpret_cast<FileHandle>(h), identity_of(info), no_file};
    HANDLE place = open_place(path);
    if (place != INVALID_HANDLE_VALUE && finds_again(place, file->identity)) {
        file->place = reinterpret_cast<FileHandle>(place);
        return 0;
    }
    // Where the file cannot be found again by its ID (a volume that cannot
    // open files by ID, such as FAT or many network shares; a link to
    // another volume; a directory that cannot be opened), it is kept open,
    // for reading, as long as it is followed.
    if (place != INVALID_HANDLE_VALUE)
        sys.CloseHandle(place);
    if (access == Access::read)
        return 0;
    sys.CloseHandle(h);
    file->handle = no_file;
    h = sys.CreateFileW(path, GENERIC_READ, share_all, nullptr, OPEN_EXISTING,
                        FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        *why = open_failure(GetLastError());
        return -1;
    }
    // The name may have been given to another file between the two opens:
    // what is kept is the file now open.
    *why = kind_of(h, &info);
    if (*why != OpenFailure::none) {
        sys.CloseHandle(h);
        return -1;
    }
    *file = {reinterpret_cast<FileHandle>(h), identity_of(info), no_file};
    return 0;
}

// A file is opened again by its file ID, on the volume of the directory it
// was opened in.  A file ID that names nothing any more belongs to a file
// that has been deleted (or moved where the system does not look for it).
// Any other failure (a sharing or lock violation, a file marked for
// deletion that its writer still holds, which the system refuses as access
// denied, a passing error) is a refusal for now: the next poll tries again.
// A file kept open (no place) is gone once it is marked for deletion, so
// that closing it frees its name.
Found find_file(FollowedFile* file, Access access)
{
    if (file->place == no_file) {
        FILE_STANDARD_INFO info = {};
        return sys.GetFileInformationByHandleEx(handle_of(file->handle), FileStandardInfo, &info,
                                                sizeof info) != 0 &&
                       info.DeletePending
                   ? Found::gone
                   : Found::ready;
    }
    release_file(file);
    HANDLE h = open_by_id(file->place, file->identity.index, access);
    if (h == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        bool nothing_there = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
                             error == ERROR_INVALID_PARAMETER;
        return nothing_there ? Found::gone : Found::refused;
    }
    // The ID may have been given to a new file since: it is the followed
    // file only when it was made at the same time.
    BY_HANDLE_FILE_INFORMATION info = {};
    if (sys.GetFileInformationByHandle(h, &info) == 0) {
        sys.CloseHandle(h);
        return Found::refused;
    }
    if (!same_file(identity_of(info), file->identity)) {
        sys.CloseHandle(h);
        return Found::gone;
    }
    file->handle = reinterpret_cast<FileHandle>(h);
    return Found::ready;
}

// A file found again by its ID gets a directory handle of its own to be
// found in; a kept file a handle of its own to the same open file.
int copy_followed(const FollowedFile& file, FollowedFile* copy)
{
    *copy = file;
    const bool kept = file.place == no_file;
    HANDLE self = sys.GetCurrentProcess();
    HANDLE duplicate = nullptr;
    if (sys.DuplicateHandle(self, handle_of(kept ? file.handle : file.place), self, &duplicate, 0,
                            FALSE, DUPLICATE_SAME_ACCESS) == 0) {
        kept_error = GetLastError();
        return -1;
    }
    if (kept) {
        copy->handle = reinterpret_cast<FileHandle>(duplicate);
    } else {
        copy->handle = no_file;
        copy->place = reinterpret_cast<FileHandle>(duplicate);
    }
    return 0;
}

// Queued files are identities, found again at each poll, and hold no
// handle between polls (but on a volume that cannot open files by ID).
std::size_t queue_limit()
{
    return 1024;
}

namespace {

// Sleep as the table had it at start, before any test could replace it.
// (Compared with this rather than with &::Sleep: the address of a function
// imported from a DLL need not be the same taken in two places.)
const decltype(&::Sleep) system_sleep = system_calls.Sleep;

// The follower's thread, when started, and what it runs.
struct FollowerThread {
    HANDLE thread;
    void (*run)(void*);
    void* arg;
};
FollowerThread follower;

DWORD WINAPI run_follower(LPVOID)
{
    follower.run(follower.arg);
    return 0;
}

}  // namespace

// A test that replaces Sleep drives the polls with its own clock, on its
// own thread.
int start_follower_thread(void (*run)(void*), void* arg)
{
    if (sys.Sleep != system_sleep || follower.thread != nullptr)
        return -1;
    follower.run = run;
    follower.arg = arg;
    follower.thread = sys.CreateThread(nullptr, 0, run_follower, nullptr, 0, nullptr);
    return follower.thread != nullptr ? 0 : -1;
}

void join_follower_thread()
{
    if (follower.thread == nullptr)
        return;
    sys.WaitForSingleObject(follower.thread, INFINITE);
    sys.CloseHandle(follower.thread);
    follower.thread = nullptr;
}

void release_file(FollowedFile* file)
{
    if (file->place == no_file)
        return;
    if (file->handle != no_file)
        sys.CloseHandle(handle_of(file->handle));
    file->handle = no_file;
}

void close_followed(FollowedFile* file)
{
    if (file->handle != no_file)
        sys.CloseHandle(handle_of(file->handle));
    if (file->place != no_file)
        sys.CloseHandle(handle_of(file->place));
    file->handle = no_file;
    file->place = no_file;
}

// The position travels in the OVERLAPPED record.  The handle is synchronous,
// so the read is complete on return; it moves only this handle's own file
// pointer, which nothing here uses, and never a writer's.  ReadFile reports
// the end of the file as ERROR_HANDLE_EOF, and bytes that another process
// has locked as ERROR_LOCK_VIOLATION.
int read_at(FileHandle file, std::uint64_t position,
            std::span<unsigned char> buffer, std::size_t* delivered)
{
    OVERLAPPED where = {};
    where.Offset = static_cast<DWORD>(position);
    where.OffsetHigh = static_cast<DWORD>(position >> 32);
    DWORD request = buffer.size() > handle_piece ? handle_piece
                                                 : static_cast<DWORD>(buffer.size());
    DWORD got = 0;
    if (sys.ReadFile(handle_of(file), buffer.data(), request, &got, &where) == 0) {
        DWORD error = GetLastError();
        if (error == ERROR_LOCK_VIOLATION || error == ERROR_SHARING_VIOLATION)
            return 1;   // another process has locked these bytes for now
        if (error != ERROR_HANDLE_EOF)
            return -1;
        got = 0;
    }
    *delivered = got;
    return 0;
}

// Windows has no general file-to-handle transfer (TransmitFile serves only
// sockets), so the caller always copies.
Send send_to_stdout(FileHandle, std::uint64_t, std::uint64_t, std::uint64_t*)
{
    return Send::copy;
}

int file_size(FileHandle file, std::uint64_t* size)
{
    LARGE_INTEGER value;
    if (sys.GetFileSizeEx(handle_of(file), &value) == 0)
        return -1;
    *size = static_cast<std::uint64_t>(value.QuadPart);
    return 0;
}

bool sizes_exact()
{
    return true;
}

void pause_ms(unsigned milliseconds)
{
    sys.Sleep(milliseconds);
}

// Returns when it has sounded, half a second later: the follower's thread
// calls it, so that the display's bytes do not wait for it.  A system
// without a speaker stays silent.
void sound_beep()
{
    sys.Beep(500, 500);
}

int raw_write(Stream to, const void* data, std::size_t count)
{
    bool console = false;
    HANDLE h = handle_for(to, &console);
    if (h == nullptr)
        return -1;
    return write_all(h, data, count, false, console ? console_piece : handle_piece);
}

// A console hands over the typed line once Enter is pressed; Ctrl-Z at the
// start of a line, the end of a pipe or file, and a missing handle all
// give -1.
int read_stdin_char()
{
    const StandardStreams& s = standard();
    unsigned char c = 0;
    DWORD got = 0;
    if (s.in == nullptr || sys.ReadFile(s.in, &c, 1, &got, nullptr) == 0 || got != 1)
        return -1;
    return c;
}

// The system's text without its closing period and line end, so that a
// line reads like the POSIX one.
// The program's text is UTF-8 inside, so the system's words are fetched in
// UTF-16 and converted.
const char* last_error_text()
{
    wchar_t wide[256];
    DWORD length = sys.FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, kept_error, 0, wide, 256, nullptr);
    if (length > 0)
        length = static_cast<DWORD>(WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(length),
                                                        error_text, sizeof error_text - 1,
                                                        nullptr, nullptr));
    while (length > 0 && (error_text[length - 1] == '\r' || error_text[length - 1] == '\n' ||
                          error_text[length - 1] == ' ' || error_text[length - 1] == '.'))
        --length;
    if (length == 0)
        std::snprintf(error_text, sizeof error_text, "error %lu",
                      static_cast<unsigned long>(kept_error));
    else
        error_text[length] = '\0';
    return error_text;
}

// ---- Following a file by its name -----------------------------------------

namespace {

// The layout of FILE_PIPE_LOCAL_INFORMATION, which the user-mode headers
// do not declare, and the one state of it that matters here.
struct PipeLocalInformation {
    ULONG type, configuration, maximum_instances, current_instances;
    ULONG inbound_quota, read_data_available, outbound_quota, write_quota_available;
    ULONG state, end;
};
constexpr ULONG pipe_closing_state = 4;        // FILE_PIPE_CLOSING_STATE
constexpr int pipe_local_information = 24;     // FilePipeLocalInformation

using QueryFile = LONG(WINAPI*)(HANDLE, void*, void*, ULONG, int);

}  // namespace

// Opened with no access rights and every kind of sharing, the name can be
// looked at even while a writer holds it without sharing, and the look
// keeps no one from renaming or deleting it.  Without backup semantics a
// directory does not open, which is what is wanted.
int name_identity(const char* name, FileIdentity* id)
{
    const wchar_t* path = system_name(name);
    if (path == nullptr)
        return -1;
    HANDLE h = sys.CreateFileW(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return -1;
    BY_HANDLE_FILE_INFORMATION info = {};
    bool shown = kind_of(h, &info) == OpenFailure::none;
    sys.CloseHandle(h);
    if (!shown)
        return -1;
    *id = identity_of(info);
    return 0;
}

// Microsoft documents GetFileInformationByHandle for any handle to a file.
// Wine fails it for a file that a POSIX parent hands over as standard
// output, which is then not known to be the shown file.
int stdout_identity(FileIdentity* id)
{
    const StandardStreams& s = standard();
    BY_HANDLE_FILE_INFORMATION info = {};
    if (s.out == nullptr || sys.GetFileType(s.out) != FILE_TYPE_DISK ||
        sys.GetFileInformationByHandle(s.out, &info) == 0)
        return -1;
    *id = identity_of(info);
    id->born = 0;
    return 0;
}

// A pipe whose reading end is closed is in the closing state.  Asking the
// state writes nothing, not even the zero-byte write that would also tell
// (and that a pipe in message mode would pass on as an empty message).
// Wine answers for a pipe made by Windows' CreatePipe, but not for a host
// pipe handed over by a POSIX parent: there the query fails and nothing is
// known.
bool stdout_reader_gone()
{
    static QueryFile query = reinterpret_cast<QueryFile>(reinterpret_cast<void*>(
        sys.GetProcAddress(sys.GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationFile")));
    const StandardStreams& s = standard();
    if (query == nullptr || s.out == nullptr)
        return false;
    struct {
        void* status;
        ULONG_PTR information;
    } io = {};
    PipeLocalInformation pipe = {};
    if (query(s.out, &io, &pipe, sizeof pipe, pipe_local_information) < 0 ||
        pipe.state != pipe_closing_state)
        return false;
    kept_error = ERROR_NO_DATA;   // what WriteFile would give: "The pipe is being closed"
    return true;
}

// A write to a pipe without a reader fails with an error and nothing more.
void raise_broken_pipe()
{
}

// ---- Text beyond ASCII: the UTF-16 display's output, the command line and
// ---- file names, the program's own text.

const bool program_text_converted = true;

namespace {

// Room for a piece of text on its way to a console or to the ANSI code
// page: UTF-8 never gives more UTF-16 units than it has bytes.
constexpr std::size_t text_piece = 8 * 1024;

struct TextPieces {
    wchar_t wide[text_piece];
};

TextPieces pieces;

// The command line, converted to UTF-8 once at start.  A command line has
// at most 32767 UTF-16 units; each gives at most 3 bytes of UTF-8, and each
// argument takes at least one unit of it.
constexpr std::size_t command_line_units = 32768;

struct CommandLine {
    char text[3 * command_line_units];
    const char* arguments[command_line_units / 2 + 1];
};

CommandLine command_line;

// The whole characters at the front of `count` bytes of UTF-8, at most
// `most` bytes of them (never more than a piece), as UTF-16 in
// pieces.wide.  Sets *used to the bytes taken (0 when all there is is a
// character cut at the end) and returns the units.
int widen(const char* utf8, std::size_t count, std::size_t most, std::size_t* used)
{
    most = most < text_piece ? most : text_piece;
    *used = whole_characters(utf8, count <= most ? count : most);
    return MultiByteToWideChar(CP_UTF8, 0, utf8, static_cast<int>(*used), pieces.wide,
                               static_cast<int>(text_piece));
}

}  // namespace

// Always converted: a console takes characters (write_console()), and a
// file or pipe takes the ANSI code page, as the program's own text does and
// as the programs that read it there expect.
TextForm text_form()
{
    return TextForm::converted;
}

namespace {

// `units` of pieces.wide into the ANSI code page at `out`.  A character the
// code page does not hold becomes '?', never a look-alike: with
// WC_NO_BEST_FIT_CHARS "ā" is not written as "a" in code page 1252, since a
// wrong character misleads where a missing one does not.  A code page of
// UTF-8 holds everything and takes neither the flag nor a default
// character; one that refuses the flag (Microsoft's documentation names a
// few, none of them an ANSI code page) is converted without it.  Returns
// the bytes.
int to_code_page(int units, char* out, std::size_t room)
{
    int size = static_cast<int>(room);
    if (GetACP() == CP_UTF8)
        return WideCharToMultiByte(CP_UTF8, 0, pieces.wide, units, out, size, nullptr, nullptr);
    int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, pieces.wide, units, out, size, "?",
                                nullptr);
    if (n == 0 && GetLastError() == ERROR_INVALID_FLAGS)
        n = WideCharToMultiByte(CP_ACP, 0, pieces.wide, units, out, size, "?", nullptr);
    return n;
}

}  // namespace

// Through UTF-16, a piece at a time.  No code page takes more than 3 bytes
// for what took one byte of UTF-8, so a piece is taken only where 3 times
// its size is left.  A zero unit stays a NUL byte: the lengths are given,
// so a NUL ends nothing.
std::size_t convert_text(const char* utf8, std::size_t count, char* out, std::size_t room,
                         std::size_t* used)
{
    std::size_t produced = 0;
    *used = 0;
    while (*used < count && (room - produced) / 3 >= 4) {
        std::size_t n = 0;
        int units = widen(utf8 + *used, count - *used, (room - produced) / 3, &n);
        if (n == 0)
            break;
        produced += static_cast<std::size_t>(to_code_page(units, out + produced, room - produced));
        *used += n;
    }
    return produced;
}

bool is_console(Stream stream)
{
    const StandardStreams& s = standard();
    return stream == Stream::out ? s.console : s.err_console;
}

int write_console(Stream to, const char* utf8, std::size_t count)
{
    bool console = false;
    HANDLE h = handle_for(to, &console);
    if (h == nullptr)
        return -1;
    while (count > 0) {
        std::size_t n = 0;
        int units = widen(utf8, count, text_piece, &n);
        if (n == 0)
            return 0;   // a cut character at the end: never given, never shown
        if (write_all(h, pieces.wide, static_cast<std::size_t>(units), true, console_piece) != 0)
            return -1;
        utf8 += n;
        count -= n;
    }
    return 0;
}

// The runtime's arguments are in the ANSI code page, which loses every
// character outside it; the system's UTF-16 command line keeps them.
int take_command_line(int* argc, const char* const** argv)
{
    int count = 0;
    wchar_t** wide = sys.CommandLineToArgvW(sys.GetCommandLineW(), &count);
    if (wide == nullptr)
        return -1;
    std::size_t used = 0;
    int taken = 0;
    for (; taken < count && taken < static_cast<int>(command_line_units / 2); ++taken) {
        int n = WideCharToMultiByte(CP_UTF8, 0, wide[taken], -1, command_line.text + used,
                                    static_cast<int>(sizeof command_line.text - used),
                                    nullptr, nullptr);
        if (n == 0)
            break;
        command_line.arguments[taken] = command_line.text + used;
        used += static_cast<std::size_t>(n);
    }
    sys.LocalFree(wide);
    if (taken != count)
        return -1;
    command_line.arguments[taken] = nullptr;
    *argc = taken;
    *argv = command_line.arguments;
    return 0;
}

}  // namespace ferrik
