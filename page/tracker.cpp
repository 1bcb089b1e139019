/*
 * Joins the message's text and the path into one argument, logs it on standard output, then
 * launches the tracker path with it. The launch's status goes to ReportUnshown, which writes at
 * most one line to standard error.
 */
#include "page/tracker.h"

#include <cstdio>

#include "diagnostics/diagnostics.h"
#include "platform/bstring.h"
#include "platform/launch.h"
#include "platform/message.h"

namespace {

// Standard output keeps its one line; standard error says when the page
// will not be seen, and where it is.
void ReportUnshown(status_t started, const char* page) {
    // A failed start is told first and alone; the session is looked at only after a good start.
    if (started != B_OK) {
        quendal::Say(
            "the page was not opened: %s could not be started (%s); is it "
            "installed and on PATH? The page is %s\n",
            kOpenerProgram, status_text(started), page);
    } else if (!HasDesktopSession()) {
        quendal::Say(
            "no desktop session (neither DISPLAY nor WAYLAND_DISPLAY is set), "
            "so the page may not be shown; it is %s\n",
            page);
    }
}

}  // namespace

void OpenFileWithTracker(const char* path, const BMessage* message) {
    BString argument;
    const char* openText = nullptr;
    if (message != nullptr && message->FindString("_open", &openText) == B_OK) {
        argument << openText;
    }
    if (path != nullptr) {
        // Nothing is put between the two texts, so "_open" has to bring its own blank: "--new "
        // and "/p/Quendal.html" give "--new /p/Quendal.html".
        argument << path;
    }
    printf("\n= [%s %s]\n", kTrackerPath, argument.String());
    const char* argv[] = {kTrackerPath, argument.String()};
    ReportUnshown(launch_detached(2, argv), argument.String());
}
