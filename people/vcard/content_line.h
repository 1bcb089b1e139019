// The content lines of the files quendal-people writes for other programs:
// vCard 4.0 (RFC 6350) and iCalendar (RFC 5545), which share their line form
// (folded at 75 octets, CRLF) and, all but one escape, their TEXT values.
// What a line holds never ends it: neither format has room for a control
// byte other than the tab, and both are UTF-8 throughout.
#pragma once

#include <string>
#include <string_view>

namespace quendal {

// The format a TEXT value is written for. They differ in the ";": RFC 5545's
// TEXT escapes it always (section 3.3.11); RFC 6350 only in a compound
// property such as N (section 3.4), and readers keep a backslash they find
// before it elsewhere, so a vCard writes it plain.
enum class TextFormat { kVCard, kICalendar };

// One content line with its CRLF, folded into lines of at most 75 octets,
// each further line begun by a blank, never inside a UTF-8 character.
std::string FoldedLine(std::string_view line);

// What of `text` a TEXT value can hold: a line break (LF, CR LF or a lone
// CR) as LF, the tab kept, other control bytes left out, and bytes that are
// not UTF-8 as U+FFFD.
std::string WritableText(std::string_view text);

// `text` as a TEXT value of `format`: its WritableText with \ and , (and ;
// for iCalendar) escaped and a line break as \n.
std::string EscapedText(std::string_view text, TextFormat format);

// `uid` with each byte no content line may hold (a control byte, a byte that
// is not UTF-8) as %XX, so that UIDs which differ only there stay apart.
std::string WritableUid(std::string_view uid);

// Whether `text` has the form of a URI (RFC 3986): a scheme, ":", and only
// the characters a URI is made of, each "%" before two hex digits.
bool IsUri(std::string_view text);

}  // namespace quendal
