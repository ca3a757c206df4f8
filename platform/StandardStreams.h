// A program started with a standard stream closed (by a service manager, cron, or a parent that
// closed its descriptors) would hand that number to the next file it opens: the serial port could
// become "standard input" and the updater would read an operator's answers from the instrument.
#pragma once

// Opens /dev/null on any of descriptors 0, 1 and 2 that is not open. Call first thing in main.
void EnsureStandardStreamsOpen();
