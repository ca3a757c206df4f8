// The update's own files (the settings file, the update record) carry a digest of their text, so
// that a file cut short, changed in one byte or swapped for another is known for damaged, and is
// then never restored from, deleted or overwritten. The digest is a line of its own,
//   digest="sha256:<64 hexadecimal digits>"
// right after the file's header lines, and covers the whole file but that line. A reader of the
// settings file that knows nothing of it reads past it as past any key it does not look for.
#pragma once

#include <string>

constexpr const char* kDigestKey = "digest";

// text with its digest line put after its first afterLines lines (each ending in "\r\n").
std::string SealText(const std::string& text, int afterLines);

enum class Seal {
    Good,     // the digest line is there, once, and matches the rest of the text
    Missing,  // there is no digest line, and no digest anywhere: a file from before digests
    Broken,   // there is one that does not match, or more than one
};
Seal CheckSeal(const std::string& text);
const char* SealName(Seal seal);
