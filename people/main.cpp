#include <clocale>
#include <iostream>

#include "people/commands.h"
#include "people/version.h"

int main(int argc, char** argv) {
    // The list names weekdays and months as the user's locale does.
    std::setlocale(LC_TIME, "");
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    if (!args.empty() && args[0] == "--version") {
        std::cout << "quendal-people " << quendal::kVersion << "\n";
        return 0;
    }
    return quendal::RunPeople(args, std::cout, std::cerr);
}
