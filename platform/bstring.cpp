/*
 * Turns the platform's forgiving string calls into std::string operations on `text_`. Null
 * pointers become the empty text or an early return, and int32 lengths are tested before they are
 * cast, since a negative one would become a huge size_t. Editing calls return the string itself so
 * that they can be chained.
 */
#include "platform/bstring.h"

#include <charconv>
#include <cstring>

namespace {

// The bytes of `text` up to its NUL or `maxLength`, whichever comes first;
// a null text or a negative length gives none.
size_t BoundedLength(const char* text, int32 maxLength) {
    if (text == nullptr || maxLength <= 0)
        return 0;
    // Looks at no more than `maxLength` bytes, so a text that long needs no NUL.
    return strnlen(text, size_t(maxLength));
}

}  // namespace

BString::BString(const char* text) : text_(OrEmpty(text)) {}

BString& BString::operator=(const char* text) {
    text_.assign(OrEmpty(text));
    return *this;
}

BString& BString::operator<<(const BString& text) {
    text_.append(text.text_);
    return *this;
}

BString& BString::operator<<(char c) {
    text_.push_back(c);
    return *this;
}

BString& BString::operator<<(int32 value) {
    // The longest value, -2147483648, takes 11 characters, so the conversion cannot run out of
    // room. to_chars writes no NUL; its end pointer bounds the append.
    char digits[16];
    std::to_chars_result end = std::to_chars(digits, digits + sizeof digits, value);
    text_.append(digits, end.ptr);
    return *this;
}

BString& BString::Append(const char* text, int32 length) {
    text_.append(OrEmpty(text), BoundedLength(text, length));
    return *this;
}

BString& BString::Prepend(const char* text) {
    text_.insert(0, OrEmpty(text));
    return *this;
}

// Builds the result aside, so `newText` may even point into this string.
BString& BString::ReplaceAll(const char* oldText, const char* newText) {
    size_t oldLength = oldText != nullptr ? strlen(oldText) : 0;
    // An empty old text must not be searched for: it would match everywhere without moving `from`
    // on.
    size_t hit = oldLength > 0 ? text_.find(oldText, 0, oldLength) : std::string::npos;
    if (hit == std::string::npos)
        return *this;
    std::string result;
    size_t from = 0;
    // Searching resumes behind the match in the old text, so inserted text is never matched again.
    // Replacing "aa" by "b" in "aaaaa" hits at 0 and 2, then copies the last "a": "bba".
    for (; hit != std::string::npos; hit = text_.find(oldText, from, oldLength)) {
        result.append(text_, from, hit - from).append(OrEmpty(newText));
        from = hit + oldLength;
    }
    result.append(text_, from);
    text_.swap(result);
    return *this;
}

int32 BString::FindFirst(const char* text) const {
    if (text == nullptr)
        return -1;
    size_t at = text_.find(text);
    return at == std::string::npos ? -1 : int32(at);
}

BString& BString::Truncate(int32 newLength) {
    // Without this test resize would lengthen the text with NUL bytes.
    if (newLength < Length())
        text_.resize(newLength < 0 ? 0 : size_t(newLength));
    return *this;
}

BString& BString::Remove(int32 from, int32 length) {
    // erase throws for a start beyond the end, but clips a length that reaches past it.
    if (from >= 0 && from < Length() && length > 0)
        text_.erase(size_t(from), size_t(length));
    return *this;
}

int BString::Compare(const char* text) const {
    return strcmp(text_.c_str(), OrEmpty(text));
}

void BString::Reserve(int32 length) {
    if (length > 0)
        text_.reserve(size_t(length));
}
