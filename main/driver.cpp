/*
 * Runs the stages of one program run in a fixed order and turns the page's outcome into the exit
 * code.
 */
#include "main/driver.h"

#include <cstdio>

#include "diagnostics/exit_code.h"
#include "page/page.h"
#include "persontype/person_type.h"
#include "prefs/options.h"
#include "prefs/settings_io.h"
#include "scan/scan.h"

namespace {

const char kBuildStamp[] = "20110130";

}  // namespace

quendal::PageRunExit RunQuendal(int argc, char** argv) {
    printf("\n\n\nFIREUP: quendal '%s' \n", kBuildStamp);
    ParseOptions(argc, argv);
    CheckPersonMimeTyp();
    bool pageWritten = CollectBirthdays(0, true);
    // Only after the page is done, so that a later run in this process starts afresh.
    quendal::ResetScanState();
    quendal::ForgetSettingsReports();
    return pageWritten ? quendal::PageRunExit::kSuccess : quendal::PageRunExit::kPageNotWritten;
}
