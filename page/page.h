// The second half of the birthday run: the page of kept birthdays, written
// into the people folder and handed to the desktop's file manager.
#pragma once

#include "platform/support_defs.h"

// Scans the people folder and, when it holds entries, writes the page into it,
// saves and releases the settings record and, with openAfter, opens the page.
// With mode 0 the page lists the kept birthdays; any other mode leaves the
// rows out. False when the page could not be written or the people folder,
// though there, could not be opened; a folder not made yet, or empty, writes
// no page and is no failure.
bool CollectBirthdays(int32 mode, bool openAfter);
