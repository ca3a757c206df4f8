/*
 * Thin wrappers over the standard descriptors. ReadInputByte reads one byte and tells a signal
 * interruption apart from end of input or an error.
 */
#include "platform/Terminal.h"

#include <unistd.h>

#include <cerrno>

int StandardInput() { return STDIN_FILENO; }

bool StandardInputIsTerminal() { return ::isatty(STDIN_FILENO) == 1; }

bool StandardOutputIsTerminal() { return ::isatty(STDOUT_FILENO) == 1; }

InputByte ReadInputByte(int fd, char* byte) {
    const ssize_t n = ::read(fd, byte, 1);
    if (n == 1) return InputByte::Read;
    if (n < 0 && errno == EINTR) return InputByte::Interrupted;
    return InputByte::End;
}
