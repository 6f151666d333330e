// hlmcc: the kit's compile driver (see driver.h).
#include <string>
#include <vector>

#include "hlmcc/driver.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    return hlmcc::run(args);
}
