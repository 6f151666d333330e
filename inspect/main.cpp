// hlmdump: shows and checks a module file or a packed file.
#include "dos/console.h"
#include "inspect/dump.h"

int main(int argc, char** argv) {
    dos::Console& console = dos::processConsole();
    int status = 0;
    try {
        status = inspect::runHlmdump(dos::programArguments(argc, argv), console);
    } catch (const dos::ProgramExit& exit) {
        status = exit.status;
    }
    return dos::finishConsole(console, status);
}
