// Small text helpers shared by the vCard reader, the Person file writer and
// the folder check.
#pragma once

#include <iosfwd>
#include <string>
#include <string_view>

namespace quendal {

bool IsControlByte(char c);
// A plain e-mail address, as far as the birthday page's link needs one: one
// "@" with text on both sides, and no blank, control byte or any of
// ? & # % < > " , ; (which would add header fields or further addresses
// to a mailto link, or end markup).
bool IsPlainEmailAddress(std::string_view text);
// Warns on `err`, at `where`, of an e-mail text that is not a plain address.
// The page writes such a text into its link percent-encoded, where it leads
// nowhere; it is stored all the same, as the user gave it.
void WarnOfOddEmail(std::string_view where, std::string_view email, std::ostream& err);
// `text` made safe to print on a terminal: control bytes shown as \xNN, a
// backslash as itself but before an "x" (as \x5c, so that every \xNN read
// back is an escape), and cut with "..." after `maxBytes`.
std::string Printable(std::string_view text, size_t maxBytes = 80);
// The same, appended to `shown`.
void AppendPrintable(std::string_view text, size_t maxBytes, std::string* shown);

}  // namespace quendal
