// A small program over the platform layer for the layer's own fault test:
// writes 10000 bytes to a new file and closes it ("write"), or does the same
// through a temporary put in place of OUT.DAT ("replace"), printing what each
// call returned.
#include <cstdio>
#include <string>

#include "dos/dos.h"

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "write";
    const std::string bytes(10000, 'b');
    int error = 0;
    std::string temporary;
    dos::File file =
        mode == "replace" ? dos::createTemporaryFor("OUT.DAT", temporary, error) : dos::createFile("PROBE.DAT", error);
    if (!file.isOpen()) {
        std::printf("open %d\n", error);
        return 1;
    }
    long put = file.write(bytes.data(), bytes.size());
    std::printf("write %ld %d\n", put, put < 0 ? file.lastError() : 0);
    std::printf("close %d\n", file.close());
    if (mode == "replace") std::printf("replace %d\n", dos::replaceWithTemporary(temporary, "OUT.DAT"));
    return 0;
}
