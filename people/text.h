// Small text helpers shared by the vCard reader, the Person file writer and
// the folder check.
#pragma once

#include <string>
#include <string_view>

namespace quendal {

bool IsControlByte(char c);
bool EqualsIgnoreCase(std::string_view a, std::string_view b);
std::string_view TrimBlanks(std::string_view text);
// `text` made safe to print on a terminal: control bytes shown as \xNN, and
// cut with "..." after `maxBytes`.
std::string Printable(std::string_view text, size_t maxBytes = 80);

}  // namespace quendal
