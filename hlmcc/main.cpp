// hlmcc: the kit's compile driver (see driver.h).
#include "dos/console.h"
#include "hlmcc/driver.h"

int main(int argc, char** argv) {
    dos::Console& console = dos::processConsole();
    int status = 0;
    try {
        status = hlmcc::run(dos::programArguments(argc, argv), console);
    } catch (const dos::ProgramExit& exit) {
        status = exit.status;
    }
    return dos::finishConsole(console, status);
}
