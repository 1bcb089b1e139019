// The text of the birthday page: its table rows and the whole document.
#pragma once

#include "calendar/calendar.h"
#include "platform/bstring.h"
#include "platform/support_defs.h"

class BirthdayList;

// The four settings texts of the page, written as they stand: they are the
// user's own markup.
struct PageTexts {
    const char* days;      // after a day count
    const char* today;     // in place of the day count of today's birthday
    const char* nextYear;  // the separator before next year's birthdays
    const char* headline;
};

// The page-rows text of `birthdays` (ascending by xday). With mode 0 one row
// and one comment line per record and the closing rows; other modes only the
// opening line feed. An empty list is marked EMPTY in every mode.
// `daysToNewYear` is the offset of next 1 January.
void RenderRows(const BirthdayList& birthdays, int32 mode, int32 daysToNewYear,
                const PageTexts& texts, BString* rows);

// The whole page around `rows`: the head table with the page's own path,
// today's date and time, the credit link and the headline, then the rows.
void BuildPage(const char* pagePath, const kelv_calday& today, const char* timeText,
               const char* headline, const BString& rows, BString* page);

// Appends `text` with & < > " ' written as character references, so that no
// text from a Person file can become markup.
void AppendHtml(BString* out, const char* text);
// As AppendHtml, and a "-" that follows another is written as a reference
// too, so that the text cannot hold "--" inside an HTML comment.
void AppendHtmlComment(BString* out, const char* text);

// The address of the credit link in the page's head.
extern const char kCreditUrl[];
