// The version document the maker's web host keeps for each product: the latest version, one
// separator character, then a link that begins with "http" (a page about the version, or the
// download itself). Its reader is pure, so the command line, the window and the fuzzer share it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace web {

// The link is cut to this many characters before its trailing white space goes.
constexpr std::size_t kMaxVersionLinkLength = 999;
// What the link begins with; the version is whatever stands before it.
constexpr std::string_view kVersionLinkStart = "http";
// A link that names this is the download itself rather than a page about it.
constexpr std::string_view kDownloadMarker = ".exe";

struct VersionDocument {
    int32_t version = 0;    // the latest version x 100 (158 for 1.58), always above 0
    std::string link;       // begins with "http", at most kMaxVersionLinkLength characters
    bool download = false;  // the link is the download itself, not a page
};

// Reads the reply of a version document into doc. Returns status::kOk, or
// status::web::kBadDocument with the reason in *reason (when given) and doc left as it was.
int32_t ParseVersionDocument(std::string_view reply, VersionDocument* doc, std::string* reason = nullptr);

}  // namespace web
