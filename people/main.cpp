#include <iostream>

#include "people/commands.h"

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    return RunPeople(args, std::cout, std::cerr);
}
