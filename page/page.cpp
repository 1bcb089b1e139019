#include "page/page.h"

#include <cstdio>

#include "page/page_text.h"
#include "page/tracker.h"
#include "platform/storage.h"
#include "platform/system.h"
#include "prefs/prefs.h"
#include "scan/people_folder.h"
#include "scan/scan.h"

namespace {

using quendal::AppendPageHead;
using quendal::AppendPageTail;
using quendal::kPageFileName;
using quendal::PageTexts;
using quendal::PeopleScan;
using quendal::RowRenderer;
using quendal::ScanOutcome;
using quendal::ScanPeopleFolder;
using quendal::platform::ContentSink;

PageTexts TextsOf(const Prefs& prefs) {
    return {prefs.n_Days, prefs.n_Today, prefs.n_nextYear, prefs.n_Headline};
}

void ReportPageNotWritten(const char* pagePath, status_t status) {
    printf(">HTML-Page NOT written (%s): %s\n\n", pagePath, status_text(status));
}

// The rendered page is handed to the file in pieces of about this size, so
// that a large page is never held whole next to the records it shows.
constexpr int32 kPieceBytes = 64 * 1024;

// Everything one rendering of the page needs; it may be rendered twice, when
// the file it goes into has to be made again.
struct PageSource {
    const PeopleScan& scan;
    const char* pagePath;
    int32 mode;
    PageTexts texts;
};

status_t Flush(const ContentSink& sink, BString* piece) {
    status_t status = sink(piece->String(), size_t(piece->Length()));
    piece->MakeEmpty();
    return status;
}

status_t RenderInPieces(const PageSource& source, const ContentSink& sink) {
    const PeopleScan& scan = source.scan;
    BString piece;
    piece.Reserve(2 * kPieceBytes);
    AppendPageHead(source.pagePath, scan.today, scan.timeText, source.texts.headline, &piece);
    RowRenderer rows(scan.birthdays, source.mode, scan.daysToNewYear, source.texts);
    while (rows.AppendNext(&piece)) {
        if (piece.Length() >= kPieceBytes) {
            QUENDAL_TRY(Flush(sink, &piece));
        }
    }
    AppendPageTail(&piece);
    return Flush(sink, &piece);
}

// Writes the page whole or not at all, so that a failed run leaves the page
// of the run before it readable; reports either outcome. The scan has just
// read the folder through, and with it the names of any temporaries a killed
// run left.
status_t WritePage(const PageSource& source) {
    status_t status = replace_file_contents(
        source.pagePath,
        [&source](const ContentSink& sink) { return RenderInPieces(source, sink); },
        source.scan.temporaries);
    if (status == B_OK) {
        printf(">new HTML-Page build. (%s)\n\n", source.pagePath);
    } else {
        ReportPageNotWritten(source.pagePath, status);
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
        // No page is written; a folder that is there but cannot be opened
        // fails the run, where one not made yet does not.
        return outcome != ScanOutcome::kFolderUnopenable;
    }
    PageTexts texts = TextsOf(*scan.prefs);
    BPath pagePath = scan.peoplePath;
    pagePath.Append(kPageFileName);
    status_t written = WritePage({scan, pagePath.Path(), mode, texts});
    scan.birthdays.MakeEmpty();

    scan.prefs->Save();
    scan.prefs->DeleteMe();
    if (written == B_OK && openAfter) {
        OpenFileWithTracker(pagePath.Path(), nullptr);
    }
    return written == B_OK;
}
