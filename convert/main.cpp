// omfconv IN OUT: converts one object file into the 386 OMF form the module
// linker reads (see convert/program.h for the messages and statuses).
#include "convert/program.h"
#include "dos/console.h"

int main(int argc, char** argv) { return dos::runMain(argc, argv, convert::runOmfconv); }
