// The system calls of the Windows platform file, each made through one
// table of function pointers that starts out set to the real calls, so that
// a test can replace any entry and make that call fail at any use.  The
// conversions between UTF-8, UTF-16 and the code page
// (MultiByteToWideChar, WideCharToMultiByte, GetACP) and the thread's error
// value (GetLastError, SetLastError) are called directly: they touch no
// file, handle or device.
#pragma once

#include <windows.h>

#include <shellapi.h>

namespace ferrik {

struct SystemCalls {
    decltype(&::GetStdHandle) GetStdHandle;
    decltype(&::GetFileType) GetFileType;
    decltype(&::GetConsoleMode) GetConsoleMode;
    decltype(&::GetFullPathNameW) GetFullPathNameW;
    decltype(&::GetFileAttributesW) GetFileAttributesW;
    decltype(&::CreateFileW) CreateFileW;
    decltype(&::OpenFileById) OpenFileById;
    decltype(&::GetFileInformationByHandle) GetFileInformationByHandle;
    decltype(&::GetFileInformationByHandleEx) GetFileInformationByHandleEx;
    decltype(&::CloseHandle) CloseHandle;
    decltype(&::DuplicateHandle) DuplicateHandle;
    decltype(&::GetCurrentProcess) GetCurrentProcess;
    decltype(&::ReadFile) ReadFile;
    decltype(&::GetFileSizeEx) GetFileSizeEx;
    decltype(&::Sleep) Sleep;
    decltype(&::CreateThread) CreateThread;
    decltype(&::WaitForSingleObject) WaitForSingleObject;
    decltype(&::Beep) Beep;
    decltype(&::WriteFile) WriteFile;
    decltype(&::WriteConsoleW) WriteConsoleW;
    decltype(&::FormatMessageW) FormatMessageW;
    decltype(&::GetModuleHandleW) GetModuleHandleW;
    decltype(&::GetProcAddress) GetProcAddress;
    decltype(&::GetCommandLineW) GetCommandLineW;
    decltype(&::CommandLineToArgvW) CommandLineToArgvW;
    decltype(&::LocalFree) LocalFree;
};

// Set to the real calls.
extern SystemCalls system_calls;

}  // namespace ferrik
