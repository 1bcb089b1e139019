// Handing a file to the desktop's file manager.
#pragma once

class BMessage;

// Starts the file manager on the "_open" text of `message` followed by
// `path` (either may be null), without waiting for it.
void OpenFileWithTracker(const char* path, const BMessage* message);
