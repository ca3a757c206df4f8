// The firmware image's file side: reading a TI-Text file into the compact image text, writing the
// installed image out as a listing, and naming the image after its file.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "bsl/HostBSL.h"
#include "bsl/ImageName.h"

struct HostBSL;
struct SignedFacts;

// Loads a TI-Text file into bsl. 1 loaded; kNoMemory; status::image::kNotTiText not a valid
// TI-Text file (the log says which line holds what); the system error (status::FromErrno) when
// the file cannot be opened; status::image::kReadError when it cannot be read to its end, or is
// no regular file at all (a folder, a named pipe, a device, a socket), which is refused without
// being opened. On any failure the previous image (text and vectors)
// stays installed.
//
// Data lines hold bytes as pairs of hex digits separated by white space (LF or CR LF, either
// case); any other token refuses the file, as do data after the closing "q", a word given twice
// and data past the 20-bit space. Words at 0xFFE0-0xFFFE go to the vectors, whichever record
// holds them, and a record goes on as program code after them; words for the loader's own area
// are left out, and the log says so.
//
// approve, when given, sees the facts of the file (the SHA-256 of exactly the bytes that were
// read and parsed, the family and version its name gives) once the file has parsed and before
// anything is installed: a negative answer refuses the load with that status, and the previous
// image stays installed. The file is opened once, so the bytes checked are the bytes loaded.
int32_t BSLLoadTIFile(HostBSL* bsl, const char* path,
                      const std::function<int32_t(const SignedFacts&)>& approve = {});

// Writes the installed image as text, 16 bytes a line, high byte first, vectors at @FFE0.
// 1 written; the system error (status::FromErrno) when the file cannot be created or written.
int32_t BSLWriteTIFile(HostBSL* bsl, const char* path);


// What the image's program says it is ("HQ 1.58"), where it carries the identity block of our
// images at its entry (firmware/IdentityBlock.h); empty where it carries none, as other makers'
// firmware does.
std::string ProgramIdentity(const CompactImage& image, const uint32_t (&vectors)[kVectorCount]);

// Derives imageName, imageType and imageVersion from a file path ("HQ 1-58.txt" gives the name
// "HQ 1.58", the reader's row and version 158). Returns 1.
int32_t BSLParseImageName(HostBSL* bsl, const char* path);
