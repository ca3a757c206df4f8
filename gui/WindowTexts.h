// The texts the window shows of its own accord: help, about, and the maker's contact block.
#pragma once

#include <string>

// The maker's address block, one item a line.
std::string ContactBlock();

// The "Help" box. caption is the main window's caption, name the product's display name;
// dataLossWarning adds the paragraph about the stored measurements an update erases.
std::string HelpText(const std::string& caption, const std::string& name, bool dataLossWarning);

// The "About" box; an empty version shows as "Unknown".
std::string AboutText(const std::string& caption, const std::string& version);

// The version this program was built as; empty when the build did not say.
std::string ProgramVersion();
