#include "page/tracker.h"

#include <cstdio>

#include "platform/bstring.h"
#include "platform/launch.h"
#include "platform/message.h"

void OpenFileWithTracker(const char* path, const BMessage* message) {
    BString argument;
    const char* openText = nullptr;
    if (message != nullptr && message->FindString("_open", &openText) == B_OK) {
        argument << openText;
    }
    if (path != nullptr) {
        argument << path;
    }
    printf("\n= [%s %s]\n", kTrackerPath, argument.String());
    const char* argv[] = {kTrackerPath, argument.String()};
    launch_detached(2, argv);
}
