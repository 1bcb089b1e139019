#include "testing/content_lines.h"

#include <gtest/gtest.h>

namespace quendal::testkit {

namespace {

// Whether `line` holds whole UTF-8 characters only: no sequence cut at
// either end, and none broken inside.
bool IsWholeUtf8(const std::string& line) {
    for (size_t at = 0; at < line.size();) {
        const auto lead = static_cast<unsigned char>(line[at]);
        const size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
        if ((lead & 0xC0) == 0x80 || at + length > line.size()) {
            return false;
        }
        for (size_t i = 1; i < length; ++i) {
            if ((static_cast<unsigned char>(line[at + i]) & 0xC0) != 0x80) {
                return false;
            }
        }
        at += length;
    }
    return true;
}

}  // namespace

std::vector<std::string> PhysicalLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find("\r\n", start);
        if (end == std::string::npos) {
            ADD_FAILURE() << "no CRLF after: " << text.substr(start);
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

std::vector<std::string> ContentLines(const std::string& text) {
    std::vector<std::string> lines;
    for (const std::string& line : PhysicalLines(text)) {
        if (line.starts_with(' ') && !lines.empty()) {
            lines.back() += line.substr(1);
        } else {
            lines.push_back(line);
        }
    }
    return lines;
}

void ExpectFoldedWithin75Octets(const std::string& text) {
    const std::vector<std::string> lines = PhysicalLines(text);
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        EXPECT_LE(line.size(), 75u) << "line " << i << ": " << line;
        EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << "line " << i << ": " << line;
        // A continuation's blank is no part of the value it carries on.
        EXPECT_TRUE(IsWholeUtf8(line.starts_with(' ') ? line.substr(1) : line))
            << "line " << i << ": " << line;
    }
}

}  // namespace quendal::testkit
