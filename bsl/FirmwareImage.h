// The firmware image's file side: reading a TI-Text file into the compact image text, writing the
// installed image out as a listing, and naming the image after its file.
#pragma once

#include <cstdint>

struct HostBSL;

// Loads a TI-Text file into bsl. 1 loaded; -60 out of memory; -100 not a valid TI-Text file;
// -errno when the file cannot be opened; -16 when it cannot be read to its end. On any failure
// the previous image (text and vectors) stays installed.
int32_t BSLLoadTIFile(HostBSL* bsl, const char* path);

// Writes the installed image as text, 16 bytes a line, high byte first, vectors at @FFE0.
// 1 written; -errno when the file cannot be created or written.
int32_t BSLWriteTIFile(HostBSL* bsl, const char* path);

// Derives imageName, imageType and imageVersion from a file path ("HQ 1-58.txt" gives the name
// "HQ 1.58", the reader's row and version 158). Returns 1.
int32_t BSLParseImageName(HostBSL* bsl, const char* path);
