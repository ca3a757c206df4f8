// hendle-sign: makes signing keys and the detached signatures of firmware files, and checks them
// as the updater does (bsl/FileSignature.h). A function of its arguments and two streams, so the
// tests run it without a process of its own.
#pragma once

#include <iosfwd>

// Exit status: 0 done (verify: signed by a trusted key); 1 verify: refused or unsigned; 2 a usage
// error, a file that cannot be read or written, or a build that cannot sign or verify.
int HendleSignMain(int argc, char** argv, std::ostream& out, std::ostream& err);
