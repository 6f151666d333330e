// The omfconv program as a function, so the tests run it in-process: the
// arguments, the conversion of one file, the messages and the exit status.
#pragma once

#include <string>
#include <vector>

namespace convert {

// omfconv IN OUT | --name NAME IN OUT | --help | --version. Appends what the
// program prints on the standard output to `out` and on the standard error
// to `err`; returns the exit status: 0 converted (warnings may be in `err`),
// 1 a refusal or a failed read or write (one line "omfconv: FILE: WHAT",
// where FILE is NAME for the lines about IN when --name is given), 2 wrong
// arguments (the usage text).
int runOmfconv(const std::vector<std::string>& args, std::string& out, std::string& err);

}  // namespace convert
