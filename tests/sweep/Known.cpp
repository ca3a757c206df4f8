/*
 * Reads the known-violations list and finds the first entry whose case and text patterns, with *
 * as the only wildcard, both match a violation.
 */
#include "tests/sweep/Known.h"

#include <fstream>
#include <sstream>

namespace sweep {

bool Matches(const std::string& pattern, const std::string& text) {
    // Greedy glob with backtracking to the last star.
    std::size_t p = 0, t = 0, star = std::string::npos, mark = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            mark = t;
        } else if (p < pattern.size() && pattern[p] == text[t]) {
            ++p;
            ++t;
        } else if (star != std::string::npos) {
            // No literal match: the last star takes one more character and matching resumes after
            // it; pattern "a*c" on "abc" backtracks once, from b to c.
            p = star + 1;
            t = ++mark;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

bool ReadKnownViolations(const std::string& path, std::vector<KnownViolation>* known, std::string* error) {
    std::ifstream in(path);
    if (!in) {
        if (error) *error = "cannot read " + path;
        return false;
    }
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        // Skipped lines are still counted, so line is the file's own line number.
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        KnownViolation k;
        k.line = number;
        if (!(fields >> k.issue >> k.casePattern)) {
            if (error) *error = path + ":" + std::to_string(number) + ": not ISSUE CASE TEXT";
            return false;
        }
        // The text pattern is the rest of the line, blanks inside it kept.
        std::getline(fields >> std::ws, k.textPattern);
        if (k.textPattern.empty()) {
            if (error) *error = path + ":" + std::to_string(number) + ": no text";
            return false;
        }
        known->push_back(k);
    }
    return true;
}

const KnownViolation* FindKnown(const std::vector<KnownViolation>& known, const std::string& caseId,
                                const std::string& text) {
    // Entries are tried in file order, so an earlier one wins.
    for (const KnownViolation& k : known)
        if (Matches(k.casePattern, caseId) && Matches(k.textPattern, text)) return &k;
    return nullptr;
}

}  // namespace sweep
