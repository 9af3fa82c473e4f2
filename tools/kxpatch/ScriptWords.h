// Reading a script line: its comment, its words, the text after a word, and numbers checked
// before use.
#pragma once

#include <string>
#include <vector>

namespace kxpatch {

// The line without its comment: from a '#' outside double quotes to the end.
std::string withoutComment(const std::string& line);

std::vector<std::string> words(const std::string& text);

// The text after the first word and the blanks that follow it.
std::string rest(const std::string& text);

// A whole number from `min` to the largest int; else std::invalid_argument naming `what`.
int number(const std::string& word, const char* what, int min = 0);

// A finite number from -limit to limit; else std::invalid_argument naming `what`.
double decimal(const std::string& word, const char* what, double limit);

} // namespace kxpatch
