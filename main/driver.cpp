#include "main/driver.h"

#include <cstdio>

#include "page/page.h"
#include "persontype/person_type.h"
#include "prefs/options.h"
#include "prefs/prefs.h"
#include "scan/scan.h"

namespace {

const char kBuildStamp[] = "20110130";

// The scan's early returns leave the settings record alive, and the window
// bounds keep the last run's settings.
void ResetRunState() {
    ReleaseLeftoverPrefs();
    bday_pre = kInitialBdayPre;
    bday_suf = kInitialBdaySuf;
}

}  // namespace

int RunQuendal(int argc, char** argv) {
    printf("\n\n\nFIREUP: quendal '%s' \n", kBuildStamp);
    ParseOptions(argc, argv);
    CheckPersonMimeTyp();
    bool pageWritten = CollectBirthdays(0, true);
    ResetRunState();
    return pageWritten ? 0 : 1;
}
