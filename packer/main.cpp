// hlmpack: packs one file (a loadable module or any other file) into a packed
// file. All the work is in packr.cpp; this only hands over the command line.
#include <string>
#include <vector>

#include "packer/packr.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    packr::Packer pk;
    pk.echo = true;
    return packr::runPacker(args, pk);
}
