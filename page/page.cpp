#include "page/page.h"

#include <cstdio>

#include "page/page_text.h"
#include "page/tracker.h"
#include "platform/storage.h"
#include "prefs/prefs.h"
#include "scan/scan.h"

namespace {

using quendal::AppendPageHead;
using quendal::AppendPageTail;
using quendal::kPageFileName;
using quendal::PageTexts;
using quendal::PeopleScan;
using quendal::RenderRows;
using quendal::ScanOutcome;
using quendal::ScanPeopleFolder;

PageTexts TextsOf(const Prefs& prefs) {
    return {prefs.n_Days, prefs.n_Today, prefs.n_nextYear, prefs.n_Headline};
}

void ReportPageNotWritten(const char* pagePath, status_t status) {
    printf(">HTML-Page NOT written (%s): %s\n\n", pagePath, status_text(status));
}

// Writes the page whole or not at all, so that a failed run leaves the page
// of the run before it readable; reports either outcome. The scan has just
// read the folder through, and with it the names of any temporaries a killed
// run left.
status_t WritePage(const char* pagePath, const BString& page, const PeopleScan& scan) {
    status_t status =
        replace_file_contents(pagePath, page.String(), size_t(page.Length()), scan.temporaries);
    if (status == B_OK) {
        printf(">new HTML-Page build. (%s)\n\n", pagePath);
    } else {
        ReportPageNotWritten(pagePath, status);
    }
    return status;
}

// A folder that could not be read through would make a page missing people:
// the earlier page stays, as after any failed write.
bool KeepEarlierPage(PeopleScan* scan) {
    BPath pagePath = scan->peoplePath;
    pagePath.Append(kPageFileName);
    ReportPageNotWritten(pagePath.Path(), scan->readStatus);
    scan->prefs->Save();
    scan->prefs->DeleteMe();
    return false;
}

}  // namespace

bool CollectBirthdays(int32 mode, bool openAfter) {
    PeopleScan scan;
    const ScanOutcome outcome = ScanPeopleFolder(&scan);
    if (outcome == ScanOutcome::kFolderUnreadable) {
        return KeepEarlierPage(&scan);
    }
    if (outcome != ScanOutcome::kScanned) {
        return true;
    }
    PageTexts texts = TextsOf(*scan.prefs);
    BPath pagePath = scan.peoplePath;
    pagePath.Append(kPageFileName);
    BString page;
    AppendPageHead(pagePath.Path(), scan.today, scan.timeText, texts.headline,
                   scan.birthdays.CountItems(), &page);
    RenderRows(scan.birthdays, mode, scan.daysToNewYear, texts, &page);
    AppendPageTail(&page);
    scan.birthdays.MakeEmpty();
    status_t written = WritePage(pagePath.Path(), page, scan);

    scan.prefs->Save();
    scan.prefs->DeleteMe();
    if (written == B_OK && openAfter) {
        OpenFileWithTracker(pagePath.Path(), nullptr);
    }
    return written == B_OK;
}
