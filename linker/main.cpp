// The linker program: takes the definition file name from the command line
// and runs the link. HLM_BUILD_LETTER ('R' or 'P') selects the build.
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "linker/link.h"

#ifndef HLM_BUILD_LETTER
#define HLM_BUILD_LETTER 'R'
#endif

int main(int argc, char** argv) {
    linker::LinkRun run;
    run.buildLetter = HLM_BUILD_LETTER;
    // A byte budget for the allocator, for testing the low-memory paths.
    std::string limit = dos::getEnvironment("HLM_MEMORY_LIMIT");
    if (!limit.empty()) run.storage.budget.limit = std::strtoull(limit.c_str(), nullptr, 10);
    std::vector<std::string> arguments(argv + 1, argv + argc);
    linker::InformationRequest request = linker::informationRequest(run.buildLetter, arguments);
    if (request != linker::InformationRequest::None) {
        std::string program = argc > 0 ? argv[0] : "hlmlink";
        std::size_t slash = program.rfind('/');
        if (slash != std::string::npos) program.erase(0, slash + 1);
        linker::showInformation(run, request, program);
        std::fflush(stdout);
        return 0;
    }
    int status = 2;
    try {
        status = linker::runLinker(run, linker::commandArgument(run.buildLetter, arguments));
    } catch (const linker::LinkExit& exit) {
        status = exit.status;
    } catch (const std::bad_alloc&) {
        // The host ran out of memory outside the budgeted storage: the same
        // fatal end as an exhausted budget (the output file is deleted).
        try {
            linker::report(run, linker::Msg::CantAllocate, {0});
        } catch (const linker::LinkExit& exit) {
            status = exit.status;
        }
    }
    std::fflush(stdout);
    return status & 0xFF;
}
