// hlmcc: the kit's compile driver (see driver.h).
#include "dos/console.h"
#include "hlmcc/driver.h"

int main(int argc, char** argv) { return dos::runMain(argc, argv, hlmcc::run); }
