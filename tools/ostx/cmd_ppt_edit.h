// ostx ppt edit: a script of calls on the binary presentation model, one a line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cli.h"

namespace ostx_ppt {

/// One script line split into words: whitespace separates them, double quotes group them, and
/// inside a word "\r" is a paragraph mark, "\v" a line break, "\t" a tab, "\"" a quote and
/// "\\" a backslash. Text outside quotes and escapes is UTF-8 and becomes UTF-16 (characters
/// beyond the Basic Multilingual Plane as surrogate pairs). False with `error` set for an
/// unknown escape, an open quote or text that is not UTF-8.
bool SplitEditLine(const std::string& line, std::vector<std::u16string>* words, std::string* error);

int RunPptEdit(Args& args);

} // namespace ostx_ppt
