// gmf386: writes a make file for a new module project from a program name
// and a few switches. Status 0 on success, 1 after the usage text or an error.
#include <iostream>
#include <string>
#include <vector>

#include "dos/dos.h"
#include "makegen/generator.h"

int main(int argc, char** argv) {
    makegen::Console console{std::cout, std::cerr, dos::readKey};
    try {
        std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
        makegen::GeneratorSettings settings = makegen::initialSettings();
        makegen::parseCommandLine(settings, arguments, makegen::readGeneratorEnvironment(), console);
        makegen::writeMakefile(settings, console);
    } catch (const makegen::GeneratorExit& stop) {
        std::cout.flush();
        std::cerr.flush();
        return stop.status;
    }
    std::cout.flush();
    return 0;
}
