// The process console and the end of a run (see console.h).
#include <iostream>

#include "dos/console.h"
#include "dos/dos.h"

namespace dos {

Console& processConsole() {
    static Console console{std::cout, std::cerr, [] { return readKey(); }};
    return console;
}

std::vector<std::string> programArguments(int argc, char** argv) {
    return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

int finishConsole(Console& console, int status) {
    console.out.flush();
    console.err.flush();
    return status;
}

bool outputFailed(Console& console) {
    console.out.flush();
    return !console.out.good();
}

}  // namespace dos
