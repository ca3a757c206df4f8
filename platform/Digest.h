// SHA-256, from the system's own cryptography library: OpenSSL's libcrypto on Linux, CNG on
// Windows. The update's own files carry it so that a file cut short, changed or swapped is known
// for damaged (session/FileDigest.h).
#pragma once

#include <string>
#include <string_view>

// The SHA-256 of data as 64 lower-case hexadecimal digits; empty when the library failed.
std::string Sha256Hex(std::string_view data);
