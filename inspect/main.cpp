// hlmdump: shows and checks a module file or a packed file.
#include "dos/console.h"
#include "inspect/dump.h"

int main(int argc, char** argv) { return dos::runMain(argc, argv, inspect::runHlmdump); }
