// The second half of the birthday run: the page of kept birthdays, written
// into the people folder and handed to the desktop's file manager.
#pragma once

#include "platform/support_defs.h"

class BMessage;

// Scans the people folder and, when it holds entries, writes "Quendal.html"
// into it, saves and releases the settings record and, with openAfter, opens
// the page. With mode 0 the page lists the kept birthdays; any other mode
// leaves the rows out. False only when the page could not be written.
bool CollectBirthdays(int32 mode, bool openAfter);

// Starts the file manager on the "_open" text of `message` followed by
// `path` (either may be null), without waiting for it.
void OpenFileWithTracker(const char* path, const BMessage* message);
