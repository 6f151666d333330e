// hlmunpack: expands a packed file written by hlmpack. All the work is in
// unpack.cpp; this only hands over the command line.
#include <string>
#include <vector>

#include "packer/unpack.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string console;
    return packer::runUnpacker(args, console, true);
}
