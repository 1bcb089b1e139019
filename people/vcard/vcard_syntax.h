// The line syntax of vCard files: unfolding, properties with groups and
// parameters, quoted-printable values and the text escapes.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quendal::vcard {

// The longest property (name, parameters and value, unfolded) that is read.
constexpr size_t kMaxPropertyBytes = 64 * 1024;

// A property with its folded continuation lines joined.
struct LogicalLine {
    size_t line = 0;  // of its first physical line, counting from 1
    std::string text;
    bool cut = false;  // longer than kMaxPropertyBytes: `text` holds only its start
};

// Where the line that starts at `from` ends: LF, CRLF, CR or CR CR LF (as
// iPhones write), whichever comes first; `at` is the text's size at its end.
struct LineEnd {
    size_t at = 0;
    size_t length = 0;
};
LineEnd FindLineEnd(std::string_view text, size_t from);

// Splits vCard text into unfolded lines: a line starting with a blank or a
// tab continues the one before, and so does the line after a quoted-printable
// soft break ("=" at the end of an encoded value).
class LineReader {
public:
    explicit LineReader(std::string_view text) : text_(text) {}
    bool Next(LogicalLine* line);
    // vCard 2.1 folds at a blank and keeps it; 3.0 and 4.0 fold anywhere and
    // the blank is not part of the text. Applies from the next line on.
    void KeepFoldingBlank(bool keep) { keepFoldingBlank_ = keep; }

private:
    bool NextPhysical(std::string_view* line);
    static void Append(LogicalLine* line, std::string_view piece);

    std::string_view text_;
    size_t pos_ = 0;
    size_t lineNumber_ = 0;
    std::optional<std::string_view> pending_;
    size_t pendingNumber_ = 0;
    bool keepFoldingBlank_ = false;
};

struct Parameter {
    std::string key;  // upper case; empty for a bare 2.1 parameter such as QUOTED-PRINTABLE
    std::string value;
};

struct Property {
    std::string name;  // upper case, without its group ("item1.EMAIL" is EMAIL)
    std::vector<Parameter> parameters;
    std::string_view value;  // into the line it was parsed from
    std::string group;       // upper case ("item1.EMAIL" is ITEM1's); empty when none
};

// Index of the first `c` at or after `from` that is not inside double
// quotes; npos when there is none.
size_t FindUnquoted(std::string_view text, char c, size_t from = 0);

// Nothing when the line has no ":" outside double quotes.
std::optional<Property> ParseProperty(std::string_view line);
// The value of parameter `key`; empty when absent.
std::string ParameterValue(const Property& property, std::string_view key);
// A bare 2.1 parameter matches any key: "QUOTED-PRINTABLE" is ENCODING's.
bool HasParameter(const Property& property, std::string_view key, std::string_view value);

std::string DecodeQuotedPrintable(std::string_view text);
// The text of an escaped value as it stands, blanks and all: \\ \, \; and
// \n (or \N) undone, other backslashes kept.
std::string UnescapedText(std::string_view escaped);
// The text of an escaped value, blanks around it removed.
std::string TrimmedText(std::string_view escaped);
// The components of a structured value such as N, split at unescaped ";",
// each as TrimmedText.
std::vector<std::string> SplitComponents(std::string_view text);

}  // namespace quendal::vcard
