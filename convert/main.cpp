// omfconv IN OUT: converts one object file into the 386 OMF form the module
// linker reads (see convert/program.h for the messages and statuses).
#include <cstdio>
#include <string>
#include <vector>

#include "convert/program.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string out, err;
    int status = convert::runOmfconv(args, out, err);
    std::fwrite(out.data(), 1, out.size(), stdout);
    if (std::fflush(stdout) != 0 && status == 0) status = 1;
    std::fwrite(err.data(), 1, err.size(), stderr);
    return status;
}
