// The standard streams as the command line meets them: whether a person is at them, and typed
// answers read a byte at a time, so that a signal can interrupt the wait for one.
#pragma once

// The descriptor of standard input.
int StandardInput();
bool StandardInputIsTerminal();
bool StandardOutputIsTerminal();

enum class InputByte { Read, Interrupted, End };
// One byte from descriptor fd (standard input, or a pipe a test hands in). Interrupted when a
// signal came before the byte; End at the end of the input or when reading fails.
InputByte ReadInputByte(int fd, char* byte);
