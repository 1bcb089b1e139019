/*
 * Splits text at its CRLFs, then unfolds continuation lines or checks the folding. Both go through
 * PhysicalLines, so an unended last line fails the test either way.
 */
#include "testing/content_lines.h"

#include <gtest/gtest.h>

#include "text/text.h"

namespace quendal::testkit {

std::vector<std::string> PhysicalLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find("\r\n", start);
        // The unended tail is reported and left out: "A\r\nB" yields only "A".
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
        // Only the fold's own blank goes, so "AB" and "  C" join to "AB C"; a first line with a
        // blank has nothing to join and stays whole.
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
        // The split took out the CRLF pairs, so this finds a lone CR or LF.
        EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << "line " << i << ": " << line;
        // A continuation's blank is no part of the value it carries on.
        EXPECT_TRUE(IsUtf8(line.starts_with(' ') ? line.substr(1) : line))
            << "line " << i << ": " << line;
    }
}

}  // namespace quendal::testkit
