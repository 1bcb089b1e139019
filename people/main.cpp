#include <iostream>

#include "diagnostics/diagnostics.h"
#include "diagnostics/exit_code.h"
#include "people/commands.h"
#include "people/common/language.h"
#include "people/version.h"

namespace {

quendal::ExitCode Run(const std::vector<std::string>& args) {
    if (!args.empty() && args[0] == "--version") {
        std::cout << "quendal-people " << quendal::kVersion << "\n";
        return quendal::kSuccess;
    }
    return quendal::RunPeople(args, std::cout, std::cerr);
}

}  // namespace

int main(int argc, char** argv) {
    const quendal::ProgramNamed named(quendal::kPeopleProgram);
    quendal::SpeakUsersLanguage();
    const quendal::ExitCode code =
        Run(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
    // Output that could not be written (a full disk, a closed pipe, /dev/full)
    // must not pass for a command that worked.
    if (!std::cout.flush()) {
        quendal::Say(std::cerr) << _("cannot write the standard output") << "\n";
        return code == quendal::kSuccess ? quendal::kReported : code;
    }
    return code;
}
