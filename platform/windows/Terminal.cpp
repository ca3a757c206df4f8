#include "platform/Terminal.h"

#include <windows.h>
#include <io.h>

#include <cstdio>

#include "platform/Signals.h"

namespace {

// After Ctrl+C the console ends a pending read without a byte, and the control handler runs on
// a thread of its own, so it may count the request a moment after the read has returned.
constexpr DWORD kControlHandlerGraceMs = 100;
constexpr DWORD kControlHandlerPollMs = 5;

// A console, not merely a character device: _isatty also says yes for NUL.
bool IsConsole(int fd) {
    const intptr_t handle = _get_osfhandle(fd);
    DWORD mode = 0;
    return handle != -1 && handle != -2 && GetConsoleMode(reinterpret_cast<HANDLE>(handle), &mode) != 0;
}

// Whether a stop request arrives within the grace time after requestsBefore were counted.
bool StopRequestFollows(int requestsBefore) {
    for (DWORD waited = 0; waited <= kControlHandlerGraceMs; waited += kControlHandlerPollMs) {
        if (StopRequestGuard::Requests() != requestsBefore) return true;
        Sleep(kControlHandlerPollMs);
    }
    return false;
}

}  // namespace

int StandardInput() { return _fileno(stdin); }

bool StandardInputIsTerminal() { return IsConsole(_fileno(stdin)); }

bool StandardOutputIsTerminal() { return IsConsole(_fileno(stdout)); }

InputByte ReadInputByte(int fd, char* byte) {
    const int requestsBefore = StopRequestGuard::Requests();
    const int n = _read(fd, byte, 1);
    if (n == 1) return InputByte::Read;
    if (StopRequestGuard::Requests() != requestsBefore) return InputByte::Interrupted;
    if (IsConsole(fd) && StopRequestFollows(requestsBefore)) return InputByte::Interrupted;
    return InputByte::End;
}
