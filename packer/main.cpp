// hlmpack: packs one file (a loadable module or any other file) into a packed
// file. The work is in the packer's core (packer.h); this only hands over the
// command line and the process console.
#include "dos/console.h"
#include "packer/packer.h"

int main(int argc, char** argv) {
    dos::Console& console = dos::processConsole();
    int status = 0;
    try {
        status = packer::runPacker(dos::programArguments(argc, argv), console);
    } catch (const dos::ProgramExit& exit) {
        status = exit.status;
    }
    return dos::finishConsole(console, status);
}
