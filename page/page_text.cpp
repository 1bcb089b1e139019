#include "page/page_text.h"

#include <array>
#include <charconv>
#include <cstring>
#include <optional>
#include <string_view>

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

constexpr const char* ReferenceFor(char c) {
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

// What may stand unencoded in the address of a mailto link: the unreserved
// characters, "@", and the sub-delimiters that neither separate addresses
// nor start or join header fields. Everything else, "?", "&", "#", "%", ","
// and ";" among it, is percent-encoded, so that an e-mail text holds one
// address and nothing more.
constexpr bool StaysInMailto(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    return std::string_view("-._~@!$'()*+").find(c) != std::string_view::npos;
}

// What a byte of a person's text asks for where it is written. Most bytes
// are plain, so the writer looks each byte up once and copies the plain
// runs between the others whole.
enum class ByteRole : uint8 { kPlain, kEnd, kMarkup, kDash, kPercent };
using ByteRoles = std::array<ByteRole, 256>;

constexpr ByteRoles HtmlRoles(bool breakDashPairs) {
    ByteRoles roles{};
    for (size_t byte = 1; byte < roles.size(); ++byte) {
        if (ReferenceFor(char(byte)) != nullptr) {
            roles[byte] = ByteRole::kMarkup;
        }
    }
    roles[0] = ByteRole::kEnd;
    if (breakDashPairs) {
        roles['-'] = ByteRole::kDash;
    }
    return roles;
}

// The address is percent-encoded, then written as HTML.
constexpr ByteRoles MailtoRoles() {
    ByteRoles roles{};
    for (size_t byte = 1; byte < roles.size(); ++byte) {
        const char c = char(byte);
        if (!StaysInMailto(c)) {
            roles[byte] = ByteRole::kPercent;
        } else if (ReferenceFor(c) != nullptr) {
            roles[byte] = ByteRole::kMarkup;
        }
    }
    roles[0] = ByteRole::kEnd;
    return roles;
}

constexpr ByteRoles kHtmlRoles = HtmlRoles(false);
// In an HTML comment a "-" that follows another is a reference too.
constexpr ByteRoles kCommentRoles = HtmlRoles(true);
constexpr ByteRoles kMailtoRoles = MailtoRoles();

// Gathers a part of the page in a buffer of its own and hands it to the
// page in one append: a row is made of some thirty pieces, and appending
// each to the page alone cost more than the row's own work. The caller
// ends with Flush.
class PageWriter {
public:
    explicit PageWriter(BString* page) : page_(page) {}
    PageWriter(const PageWriter&) = delete;
    PageWriter& operator=(const PageWriter&) = delete;

    void Put(std::string_view text) {
        if (text.size() > sizeof buffer_ - used_) {
            PutLong(text);
            return;
        }
        std::memcpy(buffer_ + used_, text.data(), text.size());
        used_ += text.size();
    }
    // A null text counts as the empty text, as in BString.
    void Put(const char* text) {
        if (text != nullptr) {
            Put(std::string_view(text));
        }
    }
    void PutDecimal(int64 value) {
        char digits[24];
        const std::to_chars_result end = std::to_chars(digits, digits + sizeof digits, value);
        Put(std::string_view(digits, size_t(end.ptr - digits)));
    }
    // `text` with each byte that `roles` does not call plain in its form.
    void PutEncoded(const char* text, const ByteRoles& roles);
    void Flush() {
        page_->Append(buffer_, int32(used_));
        used_ = 0;
    }

private:
    void PutLong(std::string_view text);
    void PutPercent(char c);

    BString* page_;
    char buffer_[1024];
    size_t used_ = 0;
};

void PageWriter::PutLong(std::string_view text) {
    Flush();
    if (text.size() > sizeof buffer_) {
        page_->Append(text.data(), int32(text.size()));
        return;
    }
    Put(text);
}

void PageWriter::PutPercent(char c) {
    static const char kHex[] = "0123456789ABCDEF";
    const auto byte = static_cast<unsigned char>(c);
    const char form[] = {'%', kHex[byte >> 4], kHex[byte & 0xF]};
    Put(std::string_view(form, sizeof form));
}

// Four bytes a step, as most texts are plain throughout; a byte is looked
// at only after the one before it was plain, so never past the end.
const char* PlainRunEnd(const char* p, const ByteRoles& roles) {
    const auto plain = [&roles](char c) {
        return roles[static_cast<unsigned char>(c)] == ByteRole::kPlain;
    };
    while (plain(p[0]) && plain(p[1]) && plain(p[2]) && plain(p[3])) {
        p += 4;
    }
    while (plain(*p)) {
        ++p;
    }
    return p;
}

void PageWriter::PutEncoded(const char* text, const ByteRoles& roles) {
    if (text == nullptr) {
        return;
    }
    const char* run = text;
    for (const char* p = PlainRunEnd(text, roles);; p = PlainRunEnd(p, roles)) {
        const char* reference = nullptr;
        switch (roles[static_cast<unsigned char>(*p)]) {
            case ByteRole::kPlain:  // never: the scan stops only at the others
            case ByteRole::kEnd:
                Put(std::string_view(run, size_t(p - run)));
                return;
            case ByteRole::kDash:
                // A lone dash, and the first of a pair, stay; the dash
                // after a pair's reference starts anew.
                if (p[1] != '-') {
                    ++p;
                    continue;
                }
                ++p;
                reference = "&#45;";
                break;
            case ByteRole::kMarkup:
                reference = ReferenceFor(*p);
                break;
            case ByteRole::kPercent:
                Put(std::string_view(run, size_t(p - run)));
                PutPercent(*p);
                run = ++p;
                continue;
        }
        Put(std::string_view(run, size_t(p - run)));
        Put(reference);
        run = ++p;
    }
}

// The link of a person without e-mail keeps its placeholder as it was.
void AppendMailtoTarget(PageWriter& out, const char* email) {
    if (std::strcmp(email, kNoEmail) == 0) {
        out.Put(email);
        return;
    }
    out.PutEncoded(email, kMailtoRoles);
}

constexpr std::string_view RowOpening(int32 day) {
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
void AppendAge(const Birthday& birthday, PageWriter& row) {
    const std::optional<int64> age = ShownAge(birthday);
    if (!age) {
        row.Put(" </td></tr>\n");
        return;
    }
    row.Put(birthday.nextYear ? " (." : " (");
    row.PutDecimal(*age);
    row.Put(") </td></tr>\n");
}

// The comment keeps the stored age, also for next year's birthdays.
void AppendComment(const Birthday& birthday, const PageTexts& texts, PageWriter& row) {
    if (birthday.offset == 0) {
        row.Put("<!-- #TD ");
        row.Put(texts.today);
        row.Put(" ");
    } else {
        row.Put(birthday.offset < 0 ? "<!-- #BW " : "<!-- #FW ");
        row.PutDecimal(birthday.offset);
        row.Put(" ");
        row.Put(texts.days);
        row.Put(" : ");
    }
    row.PutEncoded(birthday.name, kCommentRoles);
    row.Put(" [");
    if (birthday.yearless) {
        row.Put(kUnknownAge);
    } else {
        row.PutDecimal(birthday.age);
    }
    row.Put("] -->\n");
}

void AppendRow(const Birthday& birthday, const PageTexts& texts, PageWriter& row) {
    row.Put(RowOpening(birthday.offset));
    if (birthday.offset != 0) {
        row.PutDecimal(birthday.offset);
        row.Put(" ");
        row.Put(texts.days);
    } else {
        row.Put(texts.today);
    }
    row.Put(" </td>\n<td width='40%'><a href='mailto:");
    AppendMailtoTarget(row, birthday.email);
    row.Put("'>");
    row.PutEncoded(birthday.name, kHtmlRoles);
    row.Put("</a></td>\n<td width='30%' align='center'> ");
    row.PutEncoded(birthday.date, kHtmlRoles);
    AppendAge(birthday, row);
    AppendComment(birthday, texts, row);
}

void AppendNextYearSeparator(const PageTexts& texts, PageWriter& row) {
    row.Put("<tr><td width='30%'><center><b>");
    row.Put(texts.nextYear);
    row.Put("</b></td><td colspan=2><hr></td></tr>\n");
}

}  // namespace

void AppendHtml(BString* out, const char* text) {
    PageWriter writer(out);
    writer.PutEncoded(text, kHtmlRoles);
    writer.Flush();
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
    PageWriter row(page);
    if (nextYearPending_ && birthday.offset >= daysToNewYear_) {
        AppendNextYearSeparator(texts_, row);
        nextYearPending_ = false;
    }
    AppendRow(birthday, texts_, row);
    row.Flush();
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
