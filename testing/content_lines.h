// The lines of the vCard and iCalendar files quendal-people writes, as a
// reader of them sees them.
#pragma once

#include <string>
#include <vector>

namespace quendal::testkit {

// The physical lines of `text`, each without its CRLF; a test failure when
// the text does not end in CRLF.
std::vector<std::string> PhysicalLines(const std::string& text);
// The content lines: each folded line joined to the one before.
std::vector<std::string> ContentLines(const std::string& text);
// Expects every physical line of `text` to end in CRLF, to hold no other CR
// or LF, at most 75 octets and whole UTF-8 characters only, a continuation
// beginning with a blank.
void ExpectFoldedWithin75Octets(const std::string& text);

}  // namespace quendal::testkit
