// omfconv IN OUT: converts one object file into the 386 OMF form the module
// linker reads (see convert/program.h for the messages and statuses).
#include "convert/program.h"
#include "dos/console.h"

int main(int argc, char** argv) {
    dos::Console& console = dos::processConsole();
    int status = 0;
    try {
        status = convert::runOmfconv(dos::programArguments(argc, argv), console);
    } catch (const dos::ProgramExit& exit) {
        status = exit.status;
    }
    return dos::finishConsole(console, status);
}
