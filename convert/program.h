// The omfconv program as a function, so the tests run it in-process: the
// arguments, the conversion of one file, the messages and the exit status.
#pragma once

#include <string>
#include <vector>

#include "dos/console.h"

namespace convert {

// omfconv IN OUT | --name NAME IN OUT | --help | --version, on the console.
// Returns 0 when converted (warnings may be on standard error), or 1 when
// the help or version text could not be written. A refusal or a failed read
// or write (one line "omfconv: FILE: WHAT" on standard error, where FILE is
// NAME for the lines about IN when --name is given) ends the run by
// dos::ProgramExit with status 1, wrong arguments (the usage text on standard
// error) with status 2.
int runOmfconv(const std::vector<std::string>& args, dos::Console& console);

}  // namespace convert
