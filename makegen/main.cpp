// gmf386: writes a make file for a new module project from a program name
// and a few switches. Status 0 on success, 1 after the usage text or an error.
#include "dos/console.h"
#include "makegen/generator.h"

int main(int argc, char** argv) {
    dos::Console& console = dos::processConsole();
    int status = 0;
    try {
        status = makegen::runGenerator(dos::programArguments(argc, argv), console);
    } catch (const dos::ProgramExit& exit) {
        status = exit.status;
    }
    return dos::finishConsole(console, status);
}
