// The in-process link of link_in_process.h.
#include "tests/support/link_in_process.h"

namespace testsupport {

int linkInProcess(linker::LinkRun& run, dos::CapturedConsole& captured, const std::string& argument) {
    // The pointer stays in `run` after the return, so `captured` must outlive any later use of
    // that console.
    run.console = &captured.console;
    try {
        return linker::runLinker(run, argument);
    } catch (const dos::ProgramExit& exit) {
        return exit.status;
    }
}

}  // namespace testsupport
