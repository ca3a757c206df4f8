// The texts the window shows of its own accord: help, about, the maker's contact block, and the
// Start button's captions.
#pragma once

#include <string>
#include <vector>

// The maker's address block, one item a line.
std::string ContactBlock();

// The "Help" box. caption is the main window's caption, name the product's display name;
// dataLossWarning adds the paragraph about the stored measurements an update erases.
std::string HelpText(const std::string& caption, const std::string& name, bool dataLossWarning);

// The help as its box lays it out: HelpText's paragraphs in order with the same words. A
// paragraph's lines are joined with a blank so that it flows and wraps at the box's width; the
// maker's address block keeps its lines (keepLines, its lines apart by "\n").
struct HelpParagraph {
    std::string text;
    bool keepLines = false;
};
std::vector<HelpParagraph> HelpParagraphs(const std::string& caption, const std::string& name, bool dataLossWarning);

// The "About" box; an empty version shows as "Unknown".
std::string AboutText(const std::string& caption, const std::string& version);

// The version this program was built as; empty when the build did not say.
std::string ProgramVersion();

// The Start button's caption: as a rule, and while an unfinished update waits on the chosen port.
constexpr const char* kStartCaption = "Start";
constexpr const char* kFinishUpdateCaption = "Finish Update";
