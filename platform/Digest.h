// SHA-256, from the system's own cryptography library: OpenSSL's libcrypto on Linux, CNG on
// Windows. The update's own files carry it so that a file cut short, changed or swapped is known
// for damaged (session/FileDigest.h).
#pragma once

#include <memory>
#include <string>
#include <string_view>

// The SHA-256 of data as 64 lower-case hexadecimal digits; empty when the library failed.
std::string Sha256Hex(std::string_view data);

// The SHA-256 of data given piece by piece, as it is read: a firmware file is hashed from the
// very bytes that are loaded, without reading it twice.
class Sha256Stream {
public:
    Sha256Stream();
    ~Sha256Stream();
    Sha256Stream(const Sha256Stream&) = delete;
    Sha256Stream& operator=(const Sha256Stream&) = delete;

    void Add(std::string_view data);
    // The digest of everything added, as Sha256Hex gives it; empty when the library failed. It
    // ends the stream: later calls add nothing and give empty text.
    std::string HexDigest();

private:
    struct State;
    std::unique_ptr<State> state_;
};
