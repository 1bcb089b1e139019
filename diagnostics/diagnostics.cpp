#include "diagnostics/diagnostics.h"

#include <cstdarg>
#include <cstdio>

namespace quendal {

namespace {

// Written only by a ProgramNamed at a run's start and end, while no other
// thread of the run exists.
const char* programName = "quendal";

}  // namespace

const char* ProgramName() {
    return programName;
}

ProgramNamed::ProgramNamed(const char* name) : previous_(programName) {
    programName = name;
}

ProgramNamed::~ProgramNamed() {
    programName = previous_;
}

std::ostream& Say(std::ostream& err) {
    return err << programName << ": ";
}

void Say(const char* format, ...) {
    // Held for the whole line, so that the lines of reading threads never
    // interleave.
    flockfile(stderr);
    fprintf(stderr, "%s: ", programName);
    va_list args;
    va_start(args, format);
    vfprintf(stderr, format, args);
    va_end(args);
    funlockfile(stderr);
}

std::string Said(std::string_view text) {
    return std::string(programName) + ": " + std::string(text);
}

}  // namespace quendal
