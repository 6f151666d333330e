// The process console and the end of a run (see console.h).
#include <cstdarg>
#include <cstdio>
#include <iostream>

#include "dos/console.h"
#include "dos/dos.h"

namespace dos {

Console& processConsole() {
    // Built on the first call and shared by all later ones.
    static Console console{std::cout, std::cerr, [] { return readKey(); }};
    return console;
}

std::vector<std::string> programArguments(int argc, char** argv) {
    // With argc 0 nothing is skipped, so the range stays empty rather than starting past its end.
    return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

int runMain(int argc, char** argv, const ProgramCore& core) {
    Console& console = processConsole();
    int status = 0;
    try {
        status = core(programArguments(argc, argv), console);
    } catch (const ProgramExit& exit) {
        // Only the status is used; exit.text is not printed here.
        status = exit.status;
    }
    return finishConsole(console, status);
}

int finishConsole(Console& console, int status) {
    console.out.flush();
    console.err.flush();
    return status;
}

std::string formatText(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    va_list again;
    // The measuring pass uses up `arguments`, so the writing pass needs its own copy.
    va_copy(again, arguments);
    int length = std::vsnprintf(nullptr, 0, format, arguments);
    va_end(arguments);
    std::string text(length > 0 ? std::size_t(length) : 0, '\0');
    // For 5 characters the size passed is 6: vsnprintf counts the terminating null, which lands on
    // the string's own.
    if (length > 0) std::vsnprintf(text.data(), text.size() + 1, format, again);
    va_end(again);
    return text;
}

bool outputFailed(Console& console) {
    // Flushing first brings out a failure still hidden in the buffer.
    console.out.flush();
    return !console.out.good();
}

}  // namespace dos
