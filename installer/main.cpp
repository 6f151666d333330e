// install: copies the kit from its five diskettes or a network directory
// into a directory of the workstation, on a full-screen text display, and
// writes MAKEINIT and the demonstration batch file. Status 0 when done (and
// after --help or --version), 1 after the usage text, an error or "no" at the
// first question, 4 after the interrupt key.
#include "dos/console.h"
#include "installer/installer.h"

int main(int argc, char** argv) { return dos::runMain(argc, argv, installer::runInstall); }
