// The violations the sweep knows of, each with the open issue that mends it
// (tests/sweep/known-violations.txt).
#pragma once

#include <string>
#include <vector>

namespace sweep {

struct KnownViolation {
    int line = 0;
    std::string issue;
    std::string casePattern;
    std::string textPattern;
};

// Reads the list. False, with a reason, when a line is not ISSUE CASE TEXT.
bool ReadKnownViolations(const std::string& path, std::vector<KnownViolation>* known, std::string* error);
// Whether text matches pattern as a whole, * standing for any text.
bool Matches(const std::string& pattern, const std::string& text);
// The first entry that case id and text match, or null.
const KnownViolation* FindKnown(const std::vector<KnownViolation>& known, const std::string& caseId,
                                const std::string& text);

}  // namespace sweep
