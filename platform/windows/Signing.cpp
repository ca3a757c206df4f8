#include "platform/Signing.h"

// The system's cryptography (CNG) has no Ed25519, and this build carries no library that has it:
// it says so, and nothing here ever reports a signature as good.

bool SignaturesAvailable() { return false; }

bool GenerateEd25519Key(std::string*, std::string*) { return false; }

bool Ed25519PublicKeyOf(std::string_view, std::string*) { return false; }

bool SignEd25519(std::string_view, std::string_view, std::string*) { return false; }

bool VerifyEd25519(std::string_view, std::string_view, std::string_view) { return false; }
