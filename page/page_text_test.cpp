#include "page/page_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scan/scan.h"

namespace quendal {
namespace {

const PageTexts kTexts{" Days", " Today:", " next Year:", " next Birthdays:"};

struct Row {
    int32 day;
    int32 age;
    int32 rest;
    const char* name;
    const char* email;
    const char* date;
    bool noYear = false;
};

struct RowsCase {
    const char* what;
    std::vector<Row> records;
    int32 mode;
    int32 daysToNewYear;
    std::string expected;
};

void PrintTo(const RowsCase& c, std::ostream* out) {
    *out << c.what;
}

const std::string kEmpty = "<h3><font color='#fe0a0a'> EMPTY </font></h3>";
const std::string kClosing =
    "\n\n<tr><td colspan='3'><hr></td></tr>\n<tr><td colspan='3'><b> </td></tr>\n";
const std::string kSeparator =
    "<tr><td width='30%'><center><b> next Year:</b></td><td colspan=2><hr></td></tr>\n";

const Row kPassed{-2, 34, 1, "Bob", "bob@example.org", "[1980.12.18]"};
const std::string kPassedRow =
    "<tr bgcolor='#f4a1a1'>\n<td width='30%' align='center'>-2  Days </td>\n"
    "<td width='40%'><a href='mailto:bob@example.org'>Bob</a></td>\n"
    "<td width='30%' align='center'> [1980.12.18] (34) </td></tr>\n"
    "<!-- #BW -2  Days : Bob [34] -->\n";

const Row kToday{0, 14, 1, "Ann", " no ", "[2000.12.20]"};
const std::string kTodayRow =
    "<tr bgcolor='#f4f401'>\n<td width='30%' align='center'> Today: </td>\n"
    "<td width='40%'><a href='mailto: no '>Ann</a></td>\n"
    "<td width='30%' align='center'> [2000.12.20] (14) </td></tr>\n"
    "<!-- #TD  Today: Ann [14] -->\n";

const Row kAhead{5, 20, 1, "Cy", "cy@example.org", "[25.12.1994]"};
const std::string kAheadRow =
    "<tr>\n<td width='30%' align='center'>5  Days </td>\n"
    "<td width='40%'><a href='mailto:cy@example.org'>Cy</a></td>\n"
    "<td width='30%' align='center'> [25.12.1994] (20) </td></tr>\n"
    "<!-- #FW 5  Days : Cy [20] -->\n";

// Next year's birthday shows next year's age, its comment the stored one.
const Row kNextYear{16, 44, -1, "Dee", "dee@example.org", "[1970.01.05]"};
const std::string kNextYearRow =
    "<tr>\n<td width='30%' align='center'>16  Days </td>\n"
    "<td width='40%'><a href='mailto:dee@example.org'>Dee</a></td>\n"
    "<td width='30%' align='center'> [1970.01.05] (.45) </td></tr>\n"
    "<!-- #FW 16  Days : Dee [44] -->\n";

const Row kNewYearsDay{1, 44, -1, "Eve", " no ", "[1970.01.01]"};
const std::string kNewYearsDayRow =
    "<tr>\n<td width='30%' align='center'>1  Days </td>\n"
    "<td width='40%'><a href='mailto: no '>Eve</a></td>\n"
    "<td width='30%' align='center'> [1970.01.01] (.45) </td></tr>\n"
    "<!-- #FW 1  Days : Eve [44] -->\n";

// A birthday without a year shows no age, this year or next; its comment
// shows the age as unknown.
const Row kNoYear{4, 0, 1, "Fay", " no ", "[0000.12.24]", true};
const std::string kNoYearRow =
    "<tr>\n<td width='30%' align='center'>4  Days </td>\n"
    "<td width='40%'><a href='mailto: no '>Fay</a></td>\n"
    "<td width='30%' align='center'> [0000.12.24] </td></tr>\n"
    "<!-- #FW 4  Days : Fay [?] -->\n";
const Row kNoYearToday{0, 0, -1, "Gus", " no ", "[0000.01.01]", true};
const std::string kNoYearTodayRow =
    "<tr bgcolor='#f4f401'>\n<td width='30%' align='center'> Today: </td>\n"
    "<td width='40%'><a href='mailto: no '>Gus</a></td>\n"
    "<td width='30%' align='center'> [0000.01.01] </td></tr>\n"
    "<!-- #TD  Today: Gus [?] -->\n";

// Markup in a Person's texts is written as text; "--" cannot close or
// corrupt the comment, and a percent sign stays as it is.
const Row kMarkup{
    3, 30, 1, "<b>Tom & \"Jerry\"</b> 100% 'x' --- -->", "a'b\"@x.org", "[1970.05.17 <i>]"};
const std::string kMarkupRow =
    "<tr>\n<td width='30%' align='center'>3  Days </td>\n"
    "<td width='40%'><a href='mailto:a&#39;b%22@x.org'>"
    "&lt;b&gt;Tom &amp; &quot;Jerry&quot;&lt;/b&gt; 100% &#39;x&#39; --- --&gt;</a></td>\n"
    "<td width='30%' align='center'> [1970.05.17 &lt;i&gt;] (30) </td></tr>\n"
    "<!-- #FW 3  Days : &lt;b&gt;Tom &amp; &quot;Jerry&quot;&lt;/b&gt; 100% &#39;x&#39; "
    "-&#45;- -&#45;&gt; [30] -->\n";

// An e-mail text gives the link one address and nothing else: what would
// start or join header fields, add an address or leave the attribute is
// percent-encoded, then the attribute escaped as ever.
const Row kHostileEmail{4,
                        30,
                        1,
                        "Spy",
                        "friend@example.org?bcc=spy@evil.invalid&body=hi%0A#x&attach=~/.ssh/"
                        "id_rsa,b@c;d e\t<>\"`\xC3\xA4",
                        "[1]"};
const std::string kHostileEmailRow =
    "<tr>\n<td width='30%' align='center'>4  Days </td>\n"
    "<td width='40%'><a href='mailto:friend@example.org%3Fbcc%3Dspy@evil.invalid%26body%3Dhi%250A"
    "%23x%26attach%3D~%2F.ssh%2Fid_rsa%2Cb@c%3Bd%20e%09%3C%3E%22%60%C3%A4'>Spy</a></td>\n"
    "<td width='30%' align='center'> [1] (30) </td></tr>\n"
    "<!-- #FW 4  Days : Spy [30] -->\n";

// A plain address, its local part's signs included, stays as it is.
const Row kPlainEmail{4, 30, 1, "Al", "al.b+c_d-e~f!$*'@Sub.Example-1.org", "[1]"};
const std::string kPlainEmailRow =
    "<tr>\n<td width='30%' align='center'>4  Days </td>\n"
    "<td width='40%'><a href='mailto:al.b+c_d-e~f!$*&#39;@Sub.Example-1.org'>Al</a></td>\n"
    "<td width='30%' align='center'> [1] (30) </td></tr>\n"
    "<!-- #FW 4  Days : Al [30] -->\n";

// A name longer than what a row gathers before it is handed on: its runs
// go on around the references, a dash pair at its very end included.
const std::string kLongName = std::string(900, 'a') + "&" + std::string(1100, 'b') + "--";
const Row kLongNamed{2, 30, 1, kLongName.c_str(), "x@y", "[1]"};
const std::string kLongNamedRow =
    "<tr>\n<td width='30%' align='center'>2  Days </td>\n"
    "<td width='40%'><a href='mailto:x@y'>" +
    std::string(900, 'a') + "&amp;" + std::string(1100, 'b') +
    "--</a></td>\n"
    "<td width='30%' align='center'> [1] (30) </td></tr>\n"
    "<!-- #FW 2  Days : " +
    std::string(900, 'a') + "&amp;" + std::string(1100, 'b') + "-&#45; [30] -->\n";

const RowsCase kRowsCases[] = {
    {"empty list", {}, 0, 12, kEmpty + "\n" + kClosing},
    {"empty list, other mode", {}, 1, 12, kEmpty + "\n"},
    {"records, other mode", {kPassed, kToday}, 7, 12, "\n"},
    {"passed, today, ahead and next year",
     {kPassed, kToday, kAhead, kNextYear},
     0,
     12,
     "\n" + kPassedRow + kTodayRow + kAheadRow + kSeparator + kNextYearRow + kClosing},
    {"all next year", {kNextYear}, 0, 12, "\n" + kSeparator + kNextYearRow + kClosing},
    {"no next year", {kToday, kAhead}, 0, 12, "\n" + kTodayRow + kAheadRow + kClosing},
    {"new year's eve",
     {kToday, kNewYearsDay},
     0,
     1,
     "\n" + kTodayRow + kSeparator + kNewYearsDayRow + kClosing},
    {"markup in person texts", {kMarkup}, 0, 12, "\n" + kMarkupRow + kClosing},
    {"without a year, also next year",
     {kNoYearToday, kAhead, kNoYear},
     0,
     0,
     "\n" + kSeparator + kNoYearTodayRow + kAheadRow + kNoYearRow + kClosing},
    {"e-mail texts",
     {kPlainEmail, kHostileEmail},
     0,
     12,
     "\n" + kPlainEmailRow + kHostileEmailRow + kClosing},
    {"a name longer than a row's gathering",
     {kLongNamed, kAhead},
     0,
     12,
     "\n" + kLongNamedRow + kAheadRow + kClosing},
};

// Every part the renderer gives, appended to `page` as the page writer does.
void RenderRows(const BirthdayList& birthdays, int32 mode, int32 daysToNewYear,
                const PageTexts& texts, BString* page) {
    RowRenderer rows(birthdays, mode, daysToNewYear, texts);
    while (rows.AppendNext(page)) {
    }
}

class RenderRowsTest : public testing::TestWithParam<RowsCase> {};

TEST_P(RenderRowsTest, RendersExactRows) {
    const RowsCase& c = GetParam();
    BirthdayList list;
    for (const Row& row : c.records) {
        auto* record = new BirthdayRecord(kBirthdayRecordWhat);
        record->AddInt32("xday", row.day);
        record->AddInt32("xjah", row.age);
        record->AddInt32("xrest", row.rest);
        record->AddString("xnam", row.name);
        record->AddString("xema", row.email);
        record->AddString("xdat", row.date);
        if (row.noYear) {
            record->AddBool(kNoYearField, true);
        }
        list.Add(record);
    }
    BString rows("page so far");
    RenderRows(list, c.mode, c.daysToNewYear, kTexts, &rows);
    EXPECT_EQ(std::string(rows.String()), "page so far" + c.expected);
}

INSTANTIATE_TEST_SUITE_P(Lists, RenderRowsTest, testing::ValuesIn(kRowsCases));

TEST(RenderRows, SettingsTextsAreWrittenAsTheyStand) {
    BirthdayList list;
    auto* record = new BirthdayRecord(kBirthdayRecordWhat);
    record->AddInt32("xday", 0);
    record->AddInt32("xjah", 1);
    record->AddInt32("xrest", 1);
    record->AddString("xnam", "N");
    record->AddString("xema", "e");
    record->AddString("xdat", "[d]");
    list.Add(record);
    BString rows;
    RenderRows(list, 0, 12, {"", "<b>100%</b>", "", ""}, &rows);
    EXPECT_NE(std::string(rows.String()).find("'center'><b>100%</b> </td>"), std::string::npos);
    EXPECT_NE(std::string(rows.String()).find("<!-- #TD <b>100%</b> N [1] -->"), std::string::npos);
}

// An address far longer than one piece of its encoding comes out whole:
// each of its bytes in its longest form, both kinds mixed.
TEST(RenderRows, ALongAddressIsEncodedWhole) {
    std::string email;
    std::string encoded;
    for (int i = 0; i < 400; ++i) {
        email += i % 2 == 0 ? "'" : "&";
        encoded += i % 2 == 0 ? "&#39;" : "%26";
    }
    BirthdayList list;
    auto* record = new BirthdayRecord(kBirthdayRecordWhat);
    record->AddInt32("xday", 1);
    record->AddInt32("xjah", 1);
    record->AddInt32("xrest", 1);
    record->AddString("xnam", "N");
    record->AddString("xema", email.c_str());
    record->AddString("xdat", "[d]");
    list.Add(record);
    BString rows;
    RenderRows(list, 0, 12, kTexts, &rows);
    EXPECT_NE(std::string(rows.String()).find("'mailto:" + encoded + "'>N</a>"), std::string::npos);
}

struct EscapeCase {
    const char* text;
    std::string html;
    std::string comment;
};

// Where a run of plain bytes ends: at a reference right after a long run,
// at the text's end, nowhere (only markup), and around dashes, which only a
// comment breaks, a pair at a time.
const EscapeCase kEscapeCases[] = {
    {"", "", ""},
    {"<>&\"'", "&lt;&gt;&amp;&quot;&#39;", "&lt;&gt;&amp;&quot;&#39;"},
    {"Ann&", "Ann&amp;", "Ann&amp;"},
    {"Al<", "Al&lt;", "Al&lt;"},
    {"'Ann", "&#39;Ann", "&#39;Ann"},
    {"J\xC3\xBCrgen <\xFF>", "J\xC3\xBCrgen &lt;\xFF&gt;", "J\xC3\xBCrgen &lt;\xFF&gt;"},
    {"-", "-", "-"},
    {"a-b-c-", "a-b-c-", "a-b-c-"},
    {"--", "--", "-&#45;"},
    {"---", "---", "-&#45;-"},
    {"----x--", "----x--", "-&#45;-&#45;x-&#45;"},
    {"-<-", "-&lt;-", "-&lt;-"},
    {"&--&", "&amp;--&amp;", "&amp;-&#45;&amp;"},
};

// The page so far, then `text` as `append` writes it.
std::string AfterPageSoFar(void (*append)(BString*, const char*), const char* text) {
    BString page("so far ");
    append(&page, text);
    return page.String();
}

// The row of a person of that name, a day ahead.
std::string RowOfName(const char* name) {
    BirthdayList list;
    Birthday birthday;
    birthday.name = name;
    birthday.email = "e";
    birthday.date = "[d]";
    birthday.offset = 1;
    birthday.age = 1;
    list.Add(birthday);
    BString rows;
    RenderRows(list, 0, 12, kTexts, &rows);
    return rows.String();
}

// Each text is escaped in the page's head, the row's link and the row's
// comment line, where a "-" after another is a reference too.
TEST(Escaping, WritesEachMarkupByteAsItsReference) {
    for (const EscapeCase& c : kEscapeCases) {
        EXPECT_EQ(AfterPageSoFar(AppendHtml, c.text), "so far " + c.html) << c.text;
        const std::string row = RowOfName(c.text);
        EXPECT_NE(row.find("'>" + c.html + "</a>"), std::string::npos) << row;
        EXPECT_NE(row.find("Days : " + c.comment + " [1] -->"), std::string::npos) << row;
    }
    const std::string longRun(3000, 'x');
    BString page;
    AppendHtml(&page, (longRun + "<").c_str());
    AppendHtml(&page, nullptr);
    EXPECT_EQ(std::string(page.String()), longRun + "&lt;");
}

TEST(PageHeadAndTail, WriteTheWholePageAroundTheRows) {
    kelv_calday today{2011, 1, 30, 0};
    BString page;
    AppendPageHead("/home/a&b's/people/Quendal.html", today, " 14:05 ", "Die <i>n&auml;chsten</i>",
                   &page);
    page << "\nROWS %s\n";
    AppendPageTail(&page);
    std::string expected =
        "<html><head>\n"
        "<META http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\">\n"
        "<title> Quendal</title>\n"
        "</head>\n\n<body bgcolor='#ebf5ed'><basefont size='4' face='verdana,arial'>\n"
        "<center>\n<table border='0' width='580' cellspacing='0' cellpadding='2'>\n"
        "<tr><td colspan='3' align='right'><font size='2'><br>  "
        "/home/a&amp;b&#39;s/people/Quendal.html </font></td></tr>\n"
        "<tr><td colspan='2' valign='top'>"
        "<b>2011/01/30  14:05 </td><td align='right'>"
        "<a href='" +
        std::string(kCreditUrl) +
        "'>\n"
        "</a>"
        "</td></tr>\n"
        "<tr><td colspan='3'><h1> Die <i>n&auml;chsten</i> <hr></td></tr></table>\n"
        "<center>\n<table border='0' width='580' cellspacing='0' cellpadding='2'>\n"
        "\nROWS %s\n"
        "</table>\n\n"
        "</center></body></html>\n";
    EXPECT_EQ(std::string(page.String()), expected);
}

}  // namespace
}  // namespace quendal
