// gmf386: writes a make file for a new module project from a program name
// and a few switches. Status 0 on success, 1 after the usage text or an error.
#include "dos/console.h"
#include "makegen/generator.h"

int main(int argc, char** argv) { return dos::runMain(argc, argv, makegen::runGenerator); }
