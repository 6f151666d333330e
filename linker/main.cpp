// The linker program: takes the definition file name from the command line
// and runs the link. HLM_BUILD_LETTER ('R' or 'P') selects the build.
#include "dos/console.h"
#include "linker/link.h"

#ifndef HLM_BUILD_LETTER
#define HLM_BUILD_LETTER 'R'
#endif

int main(int argc, char** argv) {
    std::string programName = argc > 0 ? argv[0] : "hlmlink";
    return dos::runMain(argc, argv, [&](const std::vector<std::string>& arguments, dos::Console& console) {
        return linker::runLinkerProgram(arguments, programName, HLM_BUILD_LETTER, console);
    });
}
