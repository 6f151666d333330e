// hlmunpack: expands a packed file written by hlmpack. All the work is in
// unpack.cpp; this only hands over the command line and the process console.
#include "dos/console.h"
#include "packer/unpack.h"

int main(int argc, char** argv) {
    dos::Console& console = dos::processConsole();
    int status = 0;
    try {
        status = packer::runUnpacker(dos::programArguments(argc, argv), console);
    } catch (const dos::ProgramExit& exit) {
        status = exit.status;
    }
    return dos::finishConsole(console, status);
}
