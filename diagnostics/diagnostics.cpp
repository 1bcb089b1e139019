#include "diagnostics/diagnostics.h"

#include <cstdarg>
#include <cstdio>
#include <string>

namespace quendal {

namespace {

// Written only by a ProgramNamed at a run's start and end, while no other
// thread of the run exists.
const char* programName = "quendal";

}  // namespace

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
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    const int size = vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string line = Said("");
    const size_t prefix = line.size();
    line.resize(prefix + size_t(size > 0 ? size : 0));
    vsnprintf(line.data() + prefix, line.size() - prefix + 1, format, again);
    va_end(again);
    // One write of the whole line, as one fprintf made it, so that the lines
    // of reading threads and of other processes never interleave.
    fwrite(line.data(), 1, line.size(), stderr);
}

std::string Said(std::string_view text) {
    return std::string(programName) + ": " + std::string(text);
}

}  // namespace quendal
