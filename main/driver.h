// The whole program as one call, so that it can run many times in one
// process: every global it touches is back at its start value when it returns.
#pragma once

#include "diagnostics/exit_code.h"

// Prints the banner, applies the key=value arguments, checks the Person type
// and writes the birthday page. kSuccess, or kPageNotWritten when the page
// could not be written.
quendal::PageRunExit RunQuendal(int argc, char** argv);
