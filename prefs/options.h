// The command-line settings editor: key=value arguments change single
// settings in the settings file before the settings record exists.
#pragma once

#include "platform/support_defs.h"

int ParseOptions(int argc, char** argv);
// With write, stores `value` under `name`; else reads it, `value` serving as
// the default. The result lives in a static buffer until the next call.
char* AskStrSetting(const char* name, const char* value, bool write);
int32 AskIntSetting(const char* name, int32 value, bool write);
