// BString: a growing byte string with the platform's editing calls. Indexes
// and lengths are in bytes; an index or length out of range is clamped to
// the text, never an error.
#pragma once

#include <string>

#include "platform/support_defs.h"

class BString {
public:
    BString() = default;
    BString(const char* text);  // null gives the empty text
    BString(const char* text, int32 maxLength);
    BString(const BString&) = default;
    BString& operator=(const BString&) = default;

    BString& operator=(const char* text);
    BString& SetTo(const char* text, int32 maxLength);

    BString& operator<<(const char* text);
    BString& operator<<(const BString& text);
    BString& operator<<(char c);
    BString& operator<<(int32 value);  // decimal, a minus sign when negative
    BString& operator+=(const char* text) { return *this << text; }
    BString& Append(const char* text, int32 length);
    BString& Prepend(const char* text);

    BString& ReplaceAll(const char* oldText, const char* newText);
    int32 FindFirst(const char* text) const;  // -1 when absent
    int32 FindFirst(char c) const;
    BString& Truncate(int32 newLength);
    BString& Remove(int32 from, int32 length);
    int Compare(const char* text) const;  // 0 when equal, like strcmp

    const char* String() const { return text_.c_str(); }
    int32 Length() const { return int32(text_.size()); }
    void MakeEmpty() { text_.clear(); }
    // Reserves room for `length` bytes so that appends up to it do not move.
    void Reserve(int32 length);

    bool operator==(const char* text) const { return Compare(text) == 0; }

private:
    std::string text_;
};
