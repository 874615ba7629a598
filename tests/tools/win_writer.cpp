// A Windows program that writes, renames and deletes files on a test's
// command, so that the tests under Wine can show how ferrik.exe behaves
// next to another Windows process.  It reads one command a line from
// standard input, fields separated by tabs, and answers each with a line:
// "ok", or "error N" with the Windows error code.
//
//   open PATH           opens PATH for appending (created if missing) and
//                       keeps it open, sharing read access only, as a
//                       program that holds its log open does
//   lock PATH           opens PATH (created if missing) for reading and
//                       writing and keeps it open, sharing nothing
//   write TEXT          appends TEXT through that handle; \r, \n, \0 and
//                       \\ in TEXT stand for CR, LF, NUL and a backslash
//   close               closes the handle of open or lock
//   rename FROM TO      MoveFileExW(FROM, TO)
//   replace FROM TO     MoveFileExW(FROM, TO, MOVEFILE_REPLACE_EXISTING), as
//                       a program that saves through a temporary file does
//   share0 PATH N RATE GIVE_UP
//                       appends the lines "1\r\n" to "N\r\n", RATE a second,
//                       each through an open of its own that shares nothing,
//                       as some loggers do; an open refused for sharing is
//                       tried again every millisecond, for up to GIVE_UP
//                       milliseconds (then the line is given up); answers
//                       "ok REFUSED_OPENS REFUSED_LINES LOST_LINES MAX_WAIT_US
//                       TOTAL_WAIT_US", the waits being those of the lines
//                       whose first open was refused
//   rotate PATH N MS GAP
//                       writes numbered lines "F.L\r\n" to PATH, one every
//                       50 ms (at least one a file), closing it after
//                       each, and every MS
//                       milliseconds renames PATH over PATH.1 (the
//                       PATH.1 it replaces kept as PATH.1.K, K from 2)
//                       and, GAP
//                       milliseconds later, starts a new PATH, N times; then
//                       writes "end\r\n" to the last PATH; a rename
//                       refused with access denied (Windows refuses to
//                       replace a file that another process has open at
//                       that moment, whatever it shares) is tried again
//                       every millisecond for up to a second; answers
//                       "ok LINES REFUSED" with the lines written before
//                       "end" and the refused renames, or "error N" for the
//                       first failed call
//   delete PATH         DeleteFileW(PATH)
//   head1 PROGRAM ARG.. runs PROGRAM with its standard output on a pipe made
//                       by CreatePipe, reads one byte, closes the reading
//                       end and waits up to 20 s for PROGRAM to end;
//                       answers "exit N" with its exit code, or "running"
//   into PATH PROGRAM ARG..
//                       runs PROGRAM with its standard output appended to
//                       PATH, opened here as `>>` would, and waits up to 20 s
//                       for it to end; answers "exit N" or "running"
//   version PATH        answers "ok FILE PRODUCT FIXED NAME ORIGINAL": the
//                       FileVersion and ProductVersion strings of PATH's
//                       version resource, its fixed file version a.b.c.d,
//                       and its ProductName and OriginalFilename
//   exit                ends the program
//
// Names are converted from the ANSI code page, as ferrik converts them.
#include <windows.h>

#include <string>
#include <vector>

namespace {

HANDLE held = INVALID_HANDLE_VALUE;

void answer(const std::string& text)
{
    std::string line = text + "\n";
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), line.data(), static_cast<DWORD>(line.size()),
              &written, nullptr);
}

bool reply(bool ok)
{
    if (ok)
        answer("ok");
    else
        answer("error " + std::to_string(GetLastError()));
    return ok;
}

// One line from standard input without its line end; false at the end.
bool read_line(std::string& line)
{
    line.clear();
    char c;
    DWORD got = 0;
    while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), &c, 1, &got, nullptr) && got == 1) {
        if (c == '\n')
            return true;
        if (c != '\r')
            line += c;
    }
    return !line.empty();
}

std::wstring wide(const std::string& name)
{
    wchar_t buffer[MAX_PATH + 1];
    int n = MultiByteToWideChar(CP_ACP, 0, name.c_str(), -1, buffer, MAX_PATH + 1);
    return n > 0 ? std::wstring(buffer) : std::wstring();
}

std::string unescape(const std::string& text)
{
    std::string bytes;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            bytes += text[i];
            continue;
        }
        char c = text[++i];
        bytes += c == 'r' ? '\r' : c == 'n' ? '\n' : c == '0' ? '\0' : c;
    }
    return bytes;
}

// The tab-separated fields of `line`.
std::vector<std::string> fields_of(const std::string& line)
{
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
        std::size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos
                                                                     : tab - start));
        if (tab == std::string::npos)
            return fields;
        start = tab + 1;
    }
}

double now_ms()
{
    static LARGE_INTEGER frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER count;
    QueryPerformanceCounter(&count);
    return 1000.0 * static_cast<double>(count.QuadPart) / static_cast<double>(frequency.QuadPart);
}

void sleep_until(double at_ms)
{
    double left = at_ms - now_ms();
    if (left > 0)
        Sleep(static_cast<DWORD>(left));
}

// Appends `bytes` to `path` through an open of its own with `share`, and
// closes it.  Returns 0, or the error of the open or write.
DWORD append_once(const std::wstring& path, const std::string& bytes, DWORD share)
{
    HANDLE h = CreateFileW(path.c_str(), FILE_APPEND_DATA, share, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return GetLastError();
    DWORD written = 0;
    DWORD error = WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                            nullptr) != 0 && written == bytes.size() ? 0 : GetLastError();
    CloseHandle(h);
    return error;
}

// The share0 command.
std::string share0(const std::vector<std::string>& f)
{
    if (f.size() != 5)
        return "error share0 takes PATH N RATE GIVE_UP";
    std::wstring path = wide(f[1]);
    int lines = std::stoi(f[2]);
    double every_ms = 1000.0 / std::stod(f[3]);
    double give_up_ms = std::stod(f[4]);
    long refused_opens = 0, refused_lines = 0, lost = 0;
    double longest_wait = 0, total_wait = 0;
    double start = now_ms();
    for (int i = 1; i <= lines; ++i) {
        sleep_until(start + i * every_ms);
        std::string line = std::to_string(i) + "\r\n";
        double first_try = now_ms();
        bool refused = false;
        DWORD error;
        while ((error = append_once(path, line, 0)) == ERROR_SHARING_VIOLATION) {
            ++refused_opens;
            refused = true;
            if (now_ms() - first_try >= give_up_ms)
                break;
            Sleep(1);
        }
        if (error != 0 && error != ERROR_SHARING_VIOLATION)
            return "error " + std::to_string(error);
        refused_lines += refused;
        lost += error != 0;
        double waited = refused ? now_ms() - first_try : 0;
        total_wait += waited;
        if (error == 0 && waited > longest_wait)
            longest_wait = waited;
    }
    return "ok " + std::to_string(refused_opens) + " " + std::to_string(refused_lines) + " " +
           std::to_string(lost) + " " + std::to_string(static_cast<long>(longest_wait * 1000)) +
           " " + std::to_string(static_cast<long>(total_wait * 1000));
}

// The rotate command.
std::string rotate(const std::vector<std::string>& f)
{
    if (f.size() != 5)
        return "error rotate takes PATH N MS GAP";
    std::wstring path = wide(f[1]);
    std::wstring rotated = wide(f[1] + ".1");
    int files = std::stoi(f[2]);
    double every_ms = std::stod(f[3]);
    DWORD gap_ms = static_cast<DWORD>(std::stoul(f[4]));
    long written = 0, refused = 0;
    double start = now_ms();
    for (int file = 1; file <= files; ++file) {
        double end = start + file * every_ms;
        // At least one line a file, however late: a log that was never
        // created cannot be renamed.
        for (int line = 1; line == 1 || now_ms() < end; ++line) {
            DWORD error = append_once(path, std::to_string(file) + "." + std::to_string(line) +
                                                "\r\n", FILE_SHARE_READ);
            if (error != 0)
                return "error " + std::to_string(error);
            ++written;
            Sleep(50);
        }
        // The log.1 about to be replaced keeps a name of its own, so that
        // its file ID stays taken: under Wine an ID is an inode number,
        // which Linux would give the next new log at once.
        if (file > 1 && !CreateHardLinkW((rotated + L"." + std::to_wstring(file)).c_str(),
                                         rotated.c_str(), nullptr))
            return "error " + std::to_string(GetLastError()) + " keeping log.1 at rotation " +
                   std::to_string(file);
        double first_try = now_ms();
        while (!MoveFileExW(path.c_str(), rotated.c_str(), MOVEFILE_REPLACE_EXISTING)) {
            DWORD error = GetLastError();
            if (error != ERROR_ACCESS_DENIED || now_ms() - first_try >= 1000)
                return "error " + std::to_string(error) + " at rotation " + std::to_string(file);
            ++refused;
            Sleep(1);
        }
        Sleep(gap_ms);
    }
    DWORD error = append_once(path, "end\r\n", FILE_SHARE_READ);
    return error != 0 ? "error " + std::to_string(error)
                      : "ok " + std::to_string(written) + " " + std::to_string(refused);
}

// Splits "verb\tfirst\tsecond".
void split(const std::string& line, std::string& verb, std::string& first, std::string& second)
{
    std::size_t a = line.find('\t');
    verb = line.substr(0, a);
    first = second = "";
    if (a == std::string::npos)
        return;
    std::size_t b = line.find('\t', a + 1);
    first = line.substr(a + 1, b == std::string::npos ? std::string::npos : b - a - 1);
    if (b != std::string::npos)
        second = line.substr(b + 1);
}

// `ferrik -f QUIET | head -c 1` with a pipe made by Windows, whose state
// Windows can tell: the first byte is read and the reader goes away.
// Runs `command_line` with `out` as its standard output, waiting up to
// 20 s for it to end: "exit N", or "running" after ending it.
// Starts `command_line` with `out` as its standard output, inherited.
// Returns true with *child set.
bool start_with_output(const std::string& command_line, HANDLE out, PROCESS_INFORMATION* child)
{
    STARTUPINFOW start = {};
    start.cb = sizeof start;
    start.dwFlags = STARTF_USESTDHANDLES;
    start.hStdOutput = out;
    start.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    start.hStdInput = nullptr;
    std::wstring line = wide(command_line);
    return CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                          &start, child);
}

// Waits up to 20 s for `child` to end: "exit N", or "running" after
// ending it.
std::string wait_for(const PROCESS_INFORMATION& child)
{
    DWORD code = 0;
    bool ended = WaitForSingleObject(child.hProcess, 20000) == WAIT_OBJECT_0 &&
                 GetExitCodeProcess(child.hProcess, &code);
    if (!ended)
        TerminateProcess(child.hProcess, 1);
    CloseHandle(child.hProcess);
    CloseHandle(child.hThread);
    return ended ? "exit " + std::to_string(static_cast<int>(code)) : "running";
}

std::string run_with_output(const std::string& command_line, HANDLE out)
{
    PROCESS_INFORMATION child;
    if (!start_with_output(command_line, out, &child))
        return "error " + std::to_string(GetLastError());
    return wait_for(child);
}

std::string into(const std::string& path, const std::string& command_line)
{
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE out = CreateFileW(wide(path).c_str(), FILE_APPEND_DATA,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherit,
                             OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (out == INVALID_HANDLE_VALUE)
        return "error " + std::to_string(GetLastError());
    std::string result = run_with_output(command_line, out);
    CloseHandle(out);
    return result;
}

std::string head1(const std::string& command_line)
{
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE read_end, write_end;
    if (!CreatePipe(&read_end, &write_end, &inherit, 0))
        return "error " + std::to_string(GetLastError());
    SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
    PROCESS_INFORMATION child;
    if (!start_with_output(command_line, write_end, &child))
        return "error " + std::to_string(GetLastError());
    CloseHandle(write_end);
    char byte;
    DWORD got = 0;
    ReadFile(read_end, &byte, 1, &got, nullptr);
    CloseHandle(read_end);
    return wait_for(child);
}

// The string `name` of the US English, Unicode block of a version resource.
std::string version_string(const std::vector<char>& info, const wchar_t* name)
{
    std::wstring path = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
    void* value = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(info.data(), path.c_str(), &value, &length) || length == 0)
        return "(none)";
    char narrow[256];
    int n = WideCharToMultiByte(CP_UTF8, 0, static_cast<const wchar_t*>(value), -1, narrow,
                                sizeof narrow, nullptr, nullptr);
    return n > 0 ? std::string(narrow) : "(unconvertible)";
}

// Reads back the version resource of `path` as Windows' own file
// properties do.
std::string version(const std::string& path)
{
    std::wstring name = wide(path);
    DWORD size = GetFileVersionInfoSizeW(name.c_str(), nullptr);
    if (size == 0)
        return "error " + std::to_string(GetLastError());
    std::vector<char> info(size);
    if (!GetFileVersionInfoW(name.c_str(), 0, size, info.data()))
        return "error " + std::to_string(GetLastError());
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) ||
        length < sizeof *fixed)
        return "error no fixed file information";
    std::string numbers = std::to_string(HIWORD(fixed->dwFileVersionMS)) + "." +
                          std::to_string(LOWORD(fixed->dwFileVersionMS)) + "." +
                          std::to_string(HIWORD(fixed->dwFileVersionLS)) + "." +
                          std::to_string(LOWORD(fixed->dwFileVersionLS));
    return "ok " + version_string(info, L"FileVersion") + " " +
           version_string(info, L"ProductVersion") + " " + numbers + " " +
           version_string(info, L"ProductName") + " " + version_string(info, L"OriginalFilename");
}

}  // namespace

int main()
{
    std::string line, verb, first, second;
    while (read_line(line)) {
        split(line, verb, first, second);
        if (verb == "open") {
            held = CreateFileW(wide(first).c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr,
                               OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
            reply(held != INVALID_HANDLE_VALUE);
        } else if (verb == "lock") {
            held = CreateFileW(wide(first).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                               OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
            reply(held != INVALID_HANDLE_VALUE);
        } else if (verb == "write") {
            std::string bytes = unescape(first);
            DWORD written = 0;
            reply(WriteFile(held, bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                            nullptr) != 0 && written == bytes.size());
        } else if (verb == "close") {
            reply(CloseHandle(held) != 0);
            held = INVALID_HANDLE_VALUE;
        } else if (verb == "rename") {
            reply(MoveFileExW(wide(first).c_str(), wide(second).c_str(), 0) != 0);
        } else if (verb == "replace") {
            reply(MoveFileExW(wide(first).c_str(), wide(second).c_str(),
                              MOVEFILE_REPLACE_EXISTING) != 0);
        } else if (verb == "share0") {
            answer(share0(fields_of(line)));
        } else if (verb == "rotate") {
            answer(rotate(fields_of(line)));
        } else if (verb == "delete") {
            reply(DeleteFileW(wide(first).c_str()) != 0);
        } else if (verb == "into") {
            std::string rest = line.substr(line.find('\t') + 1);
            answer(into(first, rest.substr(rest.find('\t') + 1)));
        } else if (verb == "head1") {
            answer(head1(line.substr(line.find('\t') + 1)));
        } else if (verb == "version") {
            answer(version(first));
        } else if (verb == "exit") {
            answer("ok");
            return 0;
        } else {
            answer("error unknown command: " + verb);
        }
    }
    return 0;
}
