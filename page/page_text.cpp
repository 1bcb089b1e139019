#include "page/page_text.h"

#include <cstring>
#include <optional>
#include <string>

#include "scan/kept_birthday.h"
#include "scan/scan.h"

namespace quendal {

const char kCreditUrl[] = QUENDAL_CREDIT_URL;

namespace {

const char kTableOpening[] =
    "<center>\n<table border='0' width='580' cellspacing='0' cellpadding='2'>\n";
const char kEmptyMarker[] = "<h3><font color='#fe0a0a'> EMPTY </font></h3>";
// The last row holds an opened bold element and one blank, as pages of
// earlier versions did.
const char kClosingRows[] =
    "\n\n<tr><td colspan='3'><hr></td></tr>\n<tr><td colspan='3'><b> </td></tr>\n";

enum class DashRule { kKeep, kBreakPairs };

const char* ReferenceFor(char c) {
    switch (c) {
        case '&':
            return "&amp;";
        case '<':
            return "&lt;";
        case '>':
            return "&gt;";
        case '"':
            return "&quot;";
        case '\'':
            return "&#39;";
        default:
            return nullptr;
    }
}

void AppendEscaped(BString* out, const char* text, DashRule dashes) {
    if (text == nullptr) {
        return;
    }
    const char* run = text;
    char previous = '\0';
    const char* p = text;
    for (; *p != '\0'; ++p) {
        const char* reference = ReferenceFor(*p);
        if (reference == nullptr && dashes == DashRule::kBreakPairs && *p == '-' &&
            previous == '-') {
            reference = "&#45;";
        }
        previous = reference == nullptr ? *p : ';';
        if (reference != nullptr) {
            out->Append(run, int32(p - run));
            *out << reference;
            run = p + 1;
        }
    }
    out->Append(run, int32(p - run));
}

// What may stand unencoded in the address of a mailto link: the unreserved
// characters, "@", and the sub-delimiters that neither separate addresses
// nor start or join header fields. Everything else, "?", "&", "#", "%", ","
// and ";" among it, is percent-encoded, so that an e-mail text holds one
// address and nothing more.
bool StaysInMailto(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    return std::strchr("-._~@!$'()*+", c) != nullptr && c != '\0';
}

// The link of a person without e-mail keeps its placeholder as it was. An
// address is percent-encoded, then written as HTML, in one pass into a
// buffer of its own: each row's link took more instructions than the rest
// of the row.
void AppendMailtoTarget(BString* out, const char* email) {
    if (std::strcmp(email, kNoEmail) == 0) {
        *out << email;
        return;
    }
    static const char kHex[] = "0123456789ABCDEF";
    // The longest form of a byte: "%XX", or the reference of the one
    // character that stays and is markup.
    constexpr size_t kLongestForm = sizeof "&#39;" - 1;
    char encoded[256];
    size_t used = 0;
    for (const char* p = email; *p != '\0'; ++p) {
        if (used + kLongestForm > sizeof encoded) {
            out->Append(encoded, int32(used));
            used = 0;
        }
        const auto byte = static_cast<unsigned char>(*p);
        if (!StaysInMailto(*p)) {
            encoded[used++] = '%';
            encoded[used++] = kHex[byte >> 4];
            encoded[used++] = kHex[byte & 0xF];
        } else if (const char* reference = ReferenceFor(*p)) {
            const size_t length = std::strlen(reference);
            std::memcpy(encoded + used, reference, length);
            used += length;
        } else {
            encoded[used++] = *p;
        }
    }
    out->Append(encoded, int32(used));
}

const char* RowOpening(int32 day) {
    if (day < 0) {
        return "<tr bgcolor='#f4a1a1'>\n<td width='30%' align='center'>";
    }
    if (day > 0) {
        return "<tr>\n<td width='30%' align='center'>";
    }
    return "<tr bgcolor='#f4f401'>\n<td width='30%' align='center'>";
}

// The age of a birthday without a year is not known: the row shows none and
// its comment line shows kUnknownAge in its place.
constexpr char kUnknownAge[] = "?";

// A birthday of next year shows the age reached then, after a dot.
void AppendAge(const Birthday& birthday, BString* rows) {
    const std::optional<int64> age = ShownAge(birthday);
    if (!age) {
        *rows << " </td></tr>\n";
        return;
    }
    *rows << (birthday.nextYear ? " (." : " (") << std::to_string(*age).c_str();
    *rows << ") </td></tr>\n";
}

// The comment keeps the stored age, also for next year's birthdays.
void AppendComment(const Birthday& birthday, const PageTexts& texts, BString* rows) {
    if (birthday.offset == 0) {
        *rows << "<!-- #TD " << texts.today << " ";
    } else {
        *rows << (birthday.offset < 0 ? "<!-- #BW " : "<!-- #FW ") << birthday.offset << " "
              << texts.days << " : ";
    }
    AppendHtmlComment(rows, birthday.name);
    *rows << " [";
    if (birthday.yearless) {
        *rows << kUnknownAge;
    } else {
        *rows << birthday.age;
    }
    *rows << "] -->\n";
}

void AppendRow(const Birthday& birthday, const PageTexts& texts, BString* rows) {
    *rows << RowOpening(birthday.offset);
    if (birthday.offset != 0) {
        *rows << birthday.offset << " " << texts.days;
    } else {
        *rows << texts.today;
    }
    *rows << " </td>\n<td width='40%'><a href='mailto:";
    AppendMailtoTarget(rows, birthday.email);
    *rows << "'>";
    AppendHtml(rows, birthday.name);
    *rows << "</a></td>\n<td width='30%' align='center'> ";
    AppendHtml(rows, birthday.date);
    AppendAge(birthday, rows);
    AppendComment(birthday, texts, rows);
}

void AppendNextYearSeparator(const PageTexts& texts, BString* rows) {
    *rows << "<tr><td width='30%'><center><b>" << texts.nextYear
          << "</b></td><td colspan=2><hr></td></tr>\n";
}

}  // namespace

void AppendHtml(BString* out, const char* text) {
    AppendEscaped(out, text, DashRule::kKeep);
}

void AppendHtmlComment(BString* out, const char* text) {
    AppendEscaped(out, text, DashRule::kBreakPairs);
}

RowRenderer::RowRenderer(const BirthdayList& birthdays, int32 mode, int32 daysToNewYear,
                         const PageTexts& texts)
    : birthdays_(birthdays), mode_(mode), daysToNewYear_(daysToNewYear), texts_(texts) {}

bool RowRenderer::AppendNext(BString* page) {
    switch (stage_) {
        case Stage::kOpening:
            if (birthdays_.CountItems() == 0) {
                *page << kEmptyMarker;
            }
            *page << "\n";
            stage_ = mode_ == 0 ? Stage::kRows : Stage::kDone;
            return true;
        case Stage::kRows:
            if (next_ < birthdays_.CountItems()) {
                AppendRecord(next_++, page);
                return true;
            }
            stage_ = Stage::kClosing;
            [[fallthrough]];
        case Stage::kClosing:
            *page << kClosingRows;
            stage_ = Stage::kDone;
            return true;
        case Stage::kDone:
            break;
    }
    return false;
}

void RowRenderer::AppendRecord(int32 index, BString* page) {
    const Birthday birthday = birthdays_.At(index);
    if (nextYearPending_ && birthday.offset >= daysToNewYear_) {
        AppendNextYearSeparator(texts_, page);
        nextYearPending_ = false;
    }
    AppendRow(birthday, texts_, page);
}

void AppendPageHead(const char* pagePath, const kelv_calday& today, const char* timeText,
                    const char* headline, BString* page) {
    *page << "<html><head>\n"
          << "<META http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\">\n"
          << "<title> Quendal</title>\n"
          << "</head>\n\n<body bgcolor='#ebf5ed'><basefont size='4' face='verdana,arial'>\n"
          << kTableOpening << "<tr><td colspan='3' align='right'><font size='2'><br>  ";
    AppendHtml(page, pagePath);
    *page << " </font></td></tr>\n"
          << "<tr><td colspan='2' valign='top'>"
          << "<b>" << CDay2str(today) << " " << timeText << "</td><td align='right'>"
          << "<a href='" << kCreditUrl << "'>\n"
          << "</a>"
          << "</td></tr>\n"
          << "<tr><td colspan='3'><h1> " << headline << " <hr></td></tr></table>\n"
          << kTableOpening;
}

void AppendPageTail(BString* page) {
    *page << "</table>\n\n"
          << "</center></body></html>\n";
}

}  // namespace quendal
