// The line tokenizer and the text line reader. Text is CP932: a Shift-JIS
// double-byte character is never cut apart, and its trail byte is never
// taken for a delimiter, a quote or a backslash.
#pragma once
#include <string>
#include <vector>

#include "foundation/util.h"

// Splits line at delim (one or two characters) and appends the tokens to
// list; returns how many were appended. Quotes (' or ") protect delimiters
// and are dropped; \" and \' give a quote. n delimiters give n + 1 tokens
// (an empty line gives one empty token). An empty delim gives the whole line.
int SplitLine_core(StringList& list, const std::string& line, const std::string& delim);
int SplitLine(StringList& list, const std::string& line, const std::string& delim);

// The token at a 0-based index: "" (0) when the line has fewer tokens.
std::string GetTokenString(const std::string& line, const std::string& delim, int index);
int GetTokenInt(const std::string& line, const std::string& delim, int index);
float GetTokenFloat(const std::string& line, const std::string& delim, int index);

// Appends the trimmed, non-empty lines of a text file; a missing file leaves
// the list as it was.
void LoadTextLines(std::vector<std::string>& lines, const std::string& path);

// Removes leading and trailing ' ', '\t', '\r', '\n'.
void TrimLine(std::string& text);
void TrimLineA(char* text);  // in place; null is ignored
