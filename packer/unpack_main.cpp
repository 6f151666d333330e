// hlmunpack: expands a packed file written by hlmpack. All the work is in
// unpack.cpp; this only hands over the command line and the process console.
#include "dos/console.h"
#include "packer/unpack.h"

int main(int argc, char** argv) { return dos::runMain(argc, argv, packer::runUnpacker); }
