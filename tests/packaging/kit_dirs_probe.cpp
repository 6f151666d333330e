// Prints what dos/process.h finds for the running program, one line each:
// program directory, kit runtime directory, kit include directory. The tests
// copy it into made-up install and build layouts and compare.
#include <cstdio>

#include "dos/process.h"

int main() {
    std::printf("%s\n%s\n%s\n", dos::programDirectory().c_str(), dos::kitRuntimeDirectory().c_str(),
                dos::kitIncludeDirectory().c_str());
    return 0;
}
