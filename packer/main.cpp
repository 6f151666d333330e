// hlmpack: packs one file (a loadable module or any other file) into a packed
// file. The work is in the packer's core (packer.h); this only hands over the
// command line.
#include <string>
#include <vector>

#include "packer/packer.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    packer::Packer pk;
    pk.echo = true;
    return packer::runPacker(args, pk);
}
