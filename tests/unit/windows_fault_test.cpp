// Faults at the system calls of the real platform/windows.cpp, run under
// Wine: the entries of its table (platform/windows_calls.h) are replaced by
// ones that fail on request, for what Wine itself never does (a sharing or
// lock violation in the moment of a poll, ERROR_INVALID_PARAMETER for a
// file ID that names nothing, a file ID handed out again, a link to a file
// on another volume).  The shown file is a real file; standard output and
// standard error are captured.  Built with mingw-w64 (tests/wine.cmake),
// where GoogleTest is not at hand: each case is named, a failing case
// prints its name and the first byte where the output differs, and the
// exit code counts the failures.
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "display/display.h"
#include "platform/windows_calls.h"
#include "text/texts.h"
#include "version.h"

namespace {

using ferrik::system_calls;

// Pseudo handles for the standard streams.
HANDLE const fake_in = reinterpret_cast<HANDLE>(0x7000);
HANDLE const fake_out = reinterpret_cast<HANDLE>(0x7004);
HANDLE const fake_err = reinterpret_cast<HANDLE>(0x7008);

// What the replaced calls share, for one case.
struct World {
    std::string out, err;
    int pauses = 0;
    bool end_follow = false;              // every size query fails from now on
    std::function<void(int)> on_pause;
    // Refusals and failures, each for the next `count` calls.
    int open_by_id_fails = 0;             // OpenFileById for reading
    DWORD open_by_id_error = 0;
    int read_fails = 0;                   // ReadFile of the shown file
    DWORD read_error = 0;
    std::uint64_t gone_index = 0;         // OpenFileById of this ID: ERROR_INVALID_PARAMETER
    bool other_volume = false;            // directories report another volume
    std::uint64_t reused_by = 0;          // this file's ID is reported as...
    std::uint64_t reused_index = 0;       // ...this one, made at another time
    int open_by_id_calls = 0;
    std::map<std::uint64_t, std::uint64_t> created;   // creation time by file ID
};

World world;
ferrik::SystemCalls real;

std::uint64_t index_of(const BY_HANDLE_FILE_INFORMATION& info)
{
    return (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
}

HANDLE WINAPI fake_get_std_handle(DWORD which)
{
    return which == STD_OUTPUT_HANDLE ? fake_out : which == STD_ERROR_HANDLE ? fake_err : fake_in;
}

DWORD WINAPI fake_get_file_type(HANDLE h)
{
    if (h == fake_out || h == fake_err || h == fake_in)
        return FILE_TYPE_PIPE;
    return real.GetFileType(h);
}

BOOL WINAPI fake_get_console_mode(HANDLE h, DWORD* mode)
{
    if (h == fake_out || h == fake_err || h == fake_in)
        return FALSE;
    return real.GetConsoleMode(h, mode);
}

BOOL WINAPI fake_write_file(HANDLE h, LPCVOID data, DWORD count, DWORD* written, LPOVERLAPPED o)
{
    if (h == fake_out || h == fake_err) {
        (h == fake_out ? world.out : world.err).append(static_cast<const char*>(data), count);
        *written = count;
        return TRUE;
    }
    return real.WriteFile(h, data, count, written, o);
}

BOOL WINAPI fake_read_file(HANDLE h, LPVOID buffer, DWORD count, DWORD* got, LPOVERLAPPED o)
{
    if (h == fake_in) {
        SetLastError(ERROR_BROKEN_PIPE);
        return FALSE;
    }
    if (world.read_fails > 0) {
        --world.read_fails;
        SetLastError(world.read_error);
        return FALSE;
    }
    return real.ReadFile(h, buffer, count, got, o);
}

// Windows keeps a file's creation time; Wine reports its modification
// time instead.  Each file ID gets one creation time of its own here, as
// Microsoft documents it, and a directory another volume when asked.
BOOL WINAPI fake_get_information(HANDLE h, BY_HANDLE_FILE_INFORMATION* info)
{
    if (h == fake_out || h == fake_err || h == fake_in) {
        SetLastError(ERROR_INVALID_FUNCTION);
        return FALSE;
    }
    if (real.GetFileInformationByHandle(h, info) == 0)
        return FALSE;
    if ((info->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        if (world.other_volume)
            info->dwVolumeSerialNumber ^= 0x5a5a;
        return TRUE;
    }
    std::uint64_t index = index_of(*info);
    std::uint64_t created = world.created.emplace(index, 1000 + world.created.size()).first->second;
    if (world.reused_by != 0 && index == world.reused_by) {
        index = world.reused_index;
        created += 77777;   // made later than the file that had the ID
        info->nFileIndexHigh = static_cast<DWORD>(index >> 32);
        info->nFileIndexLow = static_cast<DWORD>(index);
    }
    info->ftCreationTime.dwHighDateTime = static_cast<DWORD>(created >> 32);
    info->ftCreationTime.dwLowDateTime = static_cast<DWORD>(created);
    return TRUE;
}

HANDLE WINAPI fake_open_file_by_id(HANDLE place, LPFILE_ID_DESCRIPTOR id, DWORD access,
                                   DWORD share, LPSECURITY_ATTRIBUTES security, DWORD flags)
{
    ++world.open_by_id_calls;
    std::uint64_t index = static_cast<std::uint64_t>(id->FileId.QuadPart);
    if (world.gone_index != 0 && index == world.gone_index) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    if (world.open_by_id_fails > 0 && access == GENERIC_READ) {
        --world.open_by_id_fails;
        SetLastError(world.open_by_id_error);
        return INVALID_HANDLE_VALUE;
    }
    FILE_ID_DESCRIPTOR asked = *id;
    if (world.reused_by != 0 && index == world.reused_index)
        asked.FileId.QuadPart = static_cast<LONGLONG>(world.reused_by);   // the ID's new file
    return real.OpenFileById(place, &asked, access, share, security, flags);
}

BOOL WINAPI fake_get_file_size(HANDLE h, PLARGE_INTEGER size)
{
    if (world.end_follow) {
        SetLastError(ERROR_IO_DEVICE);
        return FALSE;
    }
    return real.GetFileSizeEx(h, size);
}

// Never sleeps: each pause is a step of the case.  A run that pauses
// 200 times has hung, and is ended by a failing size query.
VOID WINAPI fake_sleep(DWORD)
{
    ++world.pauses;
    if (world.on_pause)
        world.on_pause(world.pauses);
    if (world.pauses >= 200)
        world.end_follow = true;
}

BOOL WINAPI fake_beep(DWORD, DWORD)
{
    return TRUE;
}

std::wstring wide(const std::string& s)
{
    return std::wstring(s.begin(), s.end());
}

void write_file(const std::string& path, const std::string& bytes, bool append)
{
    HANDLE h = CreateFileW(wide(path).c_str(), append ? FILE_APPEND_DATA : GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           append ? OPEN_EXISTING : CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    if (h == INVALID_HANDLE_VALUE ||
        WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) == 0) {
        std::fprintf(stderr, "cannot write %s: error %lu\n", path.c_str(), GetLastError());
        std::exit(2);
    }
    CloseHandle(h);
}

std::uint64_t file_index(const std::string& path)
{
    HANDLE h = CreateFileW(wide(path).c_str(), 0, 7, nullptr, OPEN_EXISTING, 0, nullptr);
    BY_HANDLE_FILE_INFORMATION info = {};
    GetFileInformationByHandle(h, &info);
    CloseHandle(h);
    return index_of(info);
}

// The program's text with Windows line ends, its %s filled.
std::string line(const char* format, const std::string& fill = "")
{
    std::string s(format);
    std::size_t at = s.find("%s");
    if (at != std::string::npos)
        s.replace(at, 2, fill);
    std::string crlf;
    for (char c : s)
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return crlf;
}

// Where two byte strings part, with the bytes around it.
std::string first_difference(const std::string& expected, const std::string& actual)
{
    std::size_t i = 0;
    while (i < expected.size() && i < actual.size() && expected[i] == actual[i])
        ++i;
    std::size_t from = i > 16 ? i - 16 : 0;
    auto around = [&](const std::string& s) {
        std::string shown;
        for (std::size_t j = from; j < s.size() && j < i + 16; ++j) {
            char c = s[j];
            char hex[8];
            std::snprintf(hex, sizeof hex, j == i ? "[%02x]" : "%02x ", static_cast<unsigned char>(c));
            shown += hex;
        }
        return shown;
    };
    return "first difference at byte " + std::to_string(i) + " (expected " +
           std::to_string(expected.size()) + " bytes, actual " + std::to_string(actual.size()) +
           ")\n  expected: " + around(expected) + "\n  actual:   " + around(actual);
}

struct Case {
    const char* name;
    std::vector<std::string> flags;
    // Changes the world and the files at pause 2; `log` is the followed
    // name.
    std::function<void(const std::string& log)> at_second_pause;
    std::string shown;            // after the banner, before the read error that ends it
    bool new_file_notice;
    bool opens_by_id;             // whether the file is found again by its ID
};

const Case cases[] = {
    {"a sharing violation when found again for reading: retried", {"-f", "+0"},
     [](const std::string& log) {
         write_file(log, "more\n", true);
         world.open_by_id_fails = 3;
         world.open_by_id_error = ERROR_SHARING_VIOLATION;
     },
     "old\nmore\n", false, true},
    {"a lock violation when found again for reading: retried", {"-f", "+0"},
     [](const std::string& log) {
         write_file(log, "more\n", true);
         world.open_by_id_fails = 3;
         world.open_by_id_error = ERROR_LOCK_VIOLATION;
     },
     "old\nmore\n", false, true},
    {"reads refused by a lock: retried", {"-f", "+0"},
     [](const std::string& log) {
         write_file(log, "more\n", true);
         world.read_fails = 3;
         world.read_error = ERROR_LOCK_VIOLATION;
     },
     "old\nmore\n", false, true},
    {"a file ID that names nothing (ERROR_INVALID_PARAMETER): gone", {"-f", "+0"},
     [](const std::string& log) {
         world.gone_index = file_index(log);
         std::string away = log + ".1";
         MoveFileExW(wide(log).c_str(), wide(away).c_str(), MOVEFILE_REPLACE_EXISTING);
         write_file(log, "new\n", false);
     },
     "old\nnew\n", true, true},
    {"an ID handed out again to a file made later: a new file", {"-f", "+0"},
     [](const std::string& log) {
         std::string other = log + ".new";
         write_file(other, "new\n", false);
         world.reused_index = file_index(log);
         world.reused_by = file_index(other);
         DeleteFileW(wide(log).c_str());
         MoveFileExW(wide(other).c_str(), wide(log).c_str(), 0);
     },
     "old\nnew\n", true, true},
    {"a file on another volume than its directory: kept open", {"-f", "+0"},
     [](const std::string& log) { write_file(log, "more\n", true); },
     "old\nmore\n", false, false},
};

}  // namespace

int main()
{
    real = system_calls;
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    std::wstring wdir = std::wstring(temp) + L"ferrik-faults-" + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(wdir.c_str(), nullptr);
    const std::string dir(wdir.begin(), wdir.end());
    const std::string banner = line(ferrik::text::banner, FERRIK_VERSION);
    int failures = 0;
    int n = 0;
    for (const Case& c : cases) {
        world = World{};
        world.other_volume = !c.opens_by_id;
        const std::string log = dir + "\\case" + std::to_string(++n) + ".log";
        write_file(log, "old\n", false);
        system_calls = real;
        system_calls.GetStdHandle = fake_get_std_handle;
        system_calls.GetFileType = fake_get_file_type;
        system_calls.GetConsoleMode = fake_get_console_mode;
        system_calls.WriteFile = fake_write_file;
        system_calls.ReadFile = fake_read_file;
        system_calls.GetFileInformationByHandle = fake_get_information;
        system_calls.OpenFileById = fake_open_file_by_id;
        system_calls.GetFileSizeEx = fake_get_file_size;
        system_calls.Sleep = fake_sleep;
        system_calls.Beep = fake_beep;
        // Not Wine, for windows.cpp: the creation times above are kept.
        system_calls.GetProcAddress = [](HMODULE module, LPCSTR name) -> FARPROC {
            return std::string(name) == "wine_get_version" ? nullptr : real.GetProcAddress(module, name);
        };
        world.on_pause = [&](int pause) {
            if (pause == 2)
                c.at_second_pause(log);
            if (pause == 12)
                world.end_follow = true;
        };
        std::vector<std::string> args{"ferrik"};
        args.insert(args.end(), c.flags.begin(), c.flags.end());
        args.push_back(log);
        std::vector<const char*> argv;
        for (const std::string& a : args)
            argv.push_back(a.c_str());
        int code = ferrik::run_display(static_cast<int>(argv.size()), argv.data());
        system_calls = real;
        const std::string expected_out = banner + c.shown + line(ferrik::text::read_error, log);
        const std::string expected_err = c.new_file_notice ? line(ferrik::text::new_file_notice, log) : "";
        std::string why;
        if (code != -1)
            why += "exit code " + std::to_string(code) + ", not -1\n";
        if (world.out != expected_out)
            why += "standard output: " + first_difference(expected_out, world.out) + "\n";
        if (world.err != expected_err)
            why += "standard error: " + first_difference(expected_err, world.err) + "\n";
        if (world.open_by_id_fails != 0 || world.read_fails != 0)
            why += "the faults were not all reached\n";
        if ((world.open_by_id_calls > 0) != c.opens_by_id)
            why += std::string("files ") + (c.opens_by_id ? "never" : "") + " opened by ID\n";
        if (world.pauses >= 200)
            why += "the wait never ended\n";
        std::printf("%s: %s\n%s", why.empty() ? "ok" : "FAILED", c.name, why.c_str());
        failures += !why.empty();
    }
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((wdir + L"\\*").c_str(), &found);
    for (BOOL more = search != INVALID_HANDLE_VALUE; more; more = FindNextFileW(search, &found))
        DeleteFileW((wdir + L"\\" + found.cFileName).c_str());
    if (search != INVALID_HANDLE_VALUE)
        FindClose(search);
    RemoveDirectoryW(wdir.c_str());
    return failures;
}
