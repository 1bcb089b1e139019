// The text of the birthday page: its table rows and the whole document.
#pragma once

#include "calendar/calendar.h"
#include "platform/bstring.h"
#include "platform/support_defs.h"

namespace quendal {

class BirthdayList;

// The four settings texts of the page, written as they stand: they are the
// user's own markup.
struct PageTexts {
    const char* days;      // after a day count
    const char* today;     // in place of the day count of today's birthday
    const char* nextYear;  // the separator before next year's birthdays
    const char* headline;
};

// The page-rows text of `birthdays` (ascending by day offset), given a part
// at a time, so that a large page can be written while it is rendered: first
// the opening (the EMPTY marker of an empty list, in every mode, and a line
// feed), then with mode 0 one record's row and comment line (after the
// separator before next year's first birthday) per call, then the closing
// rows; other modes give only the opening. `daysToNewYear` is the offset of
// next 1 January. `birthdays` must outlive the renderer.
class RowRenderer {
public:
    RowRenderer(const BirthdayList& birthdays, int32 mode, int32 daysToNewYear,
                const PageTexts& texts);
    // Appends the next part to `page`; false, appending nothing, once all
    // parts are given.
    bool AppendNext(BString* page);

private:
    enum class Stage { kOpening, kRows, kClosing, kDone };

    void AppendRecord(int32 index, BString* page);

    const BirthdayList& birthdays_;
    int32 mode_;
    int32 daysToNewYear_;
    PageTexts texts_;
    Stage stage_ = Stage::kOpening;
    int32 next_ = 0;
    bool nextYearPending_ = true;
};

// The head, rows and tail of the page, appended in turn, make the whole
// page. The head: the table with the page's own path, today's date and
// time, the credit link and the headline, then the opening of the rows'
// table.
void AppendPageHead(const char* pagePath, const kelv_calday& today, const char* timeText,
                    const char* headline, BString* page);
void AppendPageTail(BString* page);

// Appends `text` with & < > " ' written as character references, so that no
// text from a Person file can become markup.
void AppendHtml(BString* out, const char* text);

// The address of the credit link in the page's head.
extern const char kCreditUrl[];

}  // namespace quendal
