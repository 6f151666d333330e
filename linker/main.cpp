// The linker program: takes the definition file name from the command line
// and runs the link. HLM_BUILD_LETTER ('R' or 'P') selects the build.
#include "dos/console.h"
#include "linker/link.h"

#ifndef HLM_BUILD_LETTER
#define HLM_BUILD_LETTER 'R'
#endif

int main(int argc, char** argv) {
    dos::Console& console = dos::processConsole();
    int status = 0;
    try {
        status = linker::runLinkerProgram(dos::programArguments(argc, argv), argc > 0 ? argv[0] : "hlmlink",
                                          HLM_BUILD_LETTER, console);
    } catch (const dos::ProgramExit& exit) {
        status = exit.status;
    }
    return dos::finishConsole(console, status);
}
