// How a program above the seam speaks on standard error: a line starts with
// the running program's name, written here and nowhere else. Apart from the
// usage text, the only other lines are those about a card of a vCard file,
// which start with its place, "FILE:LINE: ", as a compiler's do, so that an
// editor can go to the card.
#pragma once

#include <ostream>
#include <string>
#include <string_view>

namespace quendal {

// The name that starts each line is "quendal" unless a run names another.
// Names the running program while it lives, then gives back the name before,
// so that code both programs share (the walk, the settings) speaks for the
// one that runs it, and a run in a test leaves the name as it found it. Made
// at the start of a program's run, before any reading thread starts.
class ProgramNamed {
public:
    explicit ProgramNamed(const char* name);
    ~ProgramNamed();
    ProgramNamed(const ProgramNamed&) = delete;
    ProgramNamed& operator=(const ProgramNamed&) = delete;

private:
    const char* previous_;
};

// Starts a line on `err` with "NAME: "; the caller writes the rest of it and
// its newline.
std::ostream& Say(std::ostream& err);

// Writes "NAME: " and the printf-formatted `format` on standard error in one
// write; the format ends the line itself, as printf's do.
void Say(const char* format, ...) __attribute__((format(printf, 1, 2)));

// "NAME: " and `text`: a line gathered before it is written.
std::string Said(std::string_view text);

}  // namespace quendal
