// BString: a growing byte string with the platform's editing calls. Indexes
// and lengths are in bytes; an index or length out of range is clamped to
// the text, never an error. A null text argument counts as the empty text.
#pragma once

#include <string>

#include "platform/support_defs.h"

class BString {
public:
    BString() = default;
    BString(const char* text);  // null gives the empty text
    BString(const BString&) = default;
    BString& operator=(const BString&) = default;

    BString& operator=(const char* text);

    // Inline, so that a literal's length is known where it is written: a
    // page's rows are made of some fifteen of them each.
    BString& operator<<(const char* text) {
        text_.append(OrEmpty(text));
        return *this;
    }
    BString& operator<<(const BString& text);
    BString& operator<<(char c);
    BString& operator<<(int32 value);  // decimal, a minus sign when negative
    BString& operator+=(const char* text) { return *this << text; }
    BString& Append(const char* text, int32 length);
    BString& Prepend(const char* text);

    // Every non-overlapping occurrence, left to right; an empty oldText
    // changes nothing.
    BString& ReplaceAll(const char* oldText, const char* newText);
    int32 FindFirst(const char* text) const;  // -1 when absent; "" is found at 0
    // A longer length leaves the text alone, a negative one empties it.
    BString& Truncate(int32 newLength);
    // Removes up to `length` bytes at `from`; a `from` outside the text or a
    // length of 0 or less changes nothing.
    BString& Remove(int32 from, int32 length);
    int Compare(const char* text) const;  // 0 when equal, like strcmp

    const char* String() const { return text_.c_str(); }
    int32 Length() const { return int32(text_.size()); }
    void MakeEmpty() { text_.clear(); }
    // Reserves room for `length` bytes so that appends up to it do not move.
    void Reserve(int32 length);

    bool operator==(const char* text) const { return Compare(text) == 0; }

private:
    static const char* OrEmpty(const char* text) { return text != nullptr ? text : ""; }

    std::string text_;
};
