// hlmpack: packs one file (a loadable module or any other file) into a packed
// file. The work is in the packer's core (packer.h); this only hands over the
// command line and the process console.
#include "dos/console.h"
#include "packer/packer.h"

int main(int argc, char** argv) {
    return dos::runMain(argc, argv, [](const std::vector<std::string>& arguments, dos::Console& console) {
        return packer::runPacker(arguments, console);
    });
}
