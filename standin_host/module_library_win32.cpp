// ModuleLibrary on Windows: LoadLibrary and GetProcAddress. A deliverable's
// imports of libmx.dll and libmex.dll resolve to the stand-in DLLs the loading
// program already has in memory, so they are bound when the module opens.
//
// This file also installs the process's unhandled-exception filter. Without it a
// crash inside a deliverable starts the debugger (under wine too) and the process
// ends with an arbitrary exit code, 0 among them, so a crash could pass for
// success; with it the process reports the exception and ends with one
// distinctive code.
#include <windows.h>

#include <cstdio>
#include <stdexcept>
#include <string>

#include "module_library.h"

namespace standin {
namespace {

// The exit code of a program of the stand-in host that crashed.
constexpr UINT kUnhandledExceptionExitCode = 0xE7;  // 231

LONG WINAPI reportAndTerminate(EXCEPTION_POINTERS* info) {
    const EXCEPTION_RECORD* record = info->ExceptionRecord;
    std::fprintf(stderr,
                 "Unhandled exception 0x%08lX at %p: the stand-in host ends with exit code %u\n",
                 static_cast<unsigned long>(record->ExceptionCode), record->ExceptionAddress,
                 kUnhandledExceptionExitCode);
    std::fflush(stderr);
    TerminateProcess(GetCurrentProcess(), kUnhandledExceptionExitCode);
    return EXCEPTION_EXECUTE_HANDLER;
}

bool installCrashFilter() {
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    SetUnhandledExceptionFilter(reportAndTerminate);
    return true;
}

// Installed when the program starts, before any deliverable is opened.
const bool crashFilterInstalled = installCrashFilter();

std::string lastErrorText() {
    const DWORD code = GetLastError();
    char* text = nullptr;
    const DWORD length = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string reason = "error " + std::to_string(code);
    if (length != 0 && text != nullptr) {
        std::string message(text, length);
        while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) message.pop_back();
        reason += " (" + message + ")";
    }
    LocalFree(text);
    return reason;
}

}  // namespace

ModuleLibrary::ModuleLibrary(const std::string& path)
    : handle_(LoadLibraryExA(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH)) {
    if (handle_ == nullptr) throw std::runtime_error("cannot open " + path + ": " + lastErrorText());
}

ModuleLibrary::~ModuleLibrary() { FreeLibrary(static_cast<HMODULE>(handle_)); }

void* ModuleLibrary::symbol(const char* name) const {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name));
}

}  // namespace standin
