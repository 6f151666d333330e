// A whole link run in the test's own process, as the linker's tests and its
// benchmark run it: the console captured, the exit status returned whether
// the run returns it or ends by dos::ProgramExit.
#pragma once

#include <string>

#include "dos/console.h"
#include "linker/link.h"

namespace testsupport {

// Points `run`'s console at `captured` and links `argument` (the command
// line tail, as the program gets it).
int linkInProcess(linker::LinkRun& run, dos::CapturedConsole& captured, const std::string& argument);

}  // namespace testsupport
