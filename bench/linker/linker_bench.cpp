// Linker benchmark. Writes a synthetic link into a directory (2,000 object
// modules with 50 publics each, 20 externals each, and 150 fix-ups per
// module: self-relative calls between modules, segment-relative references
// to the module's own data, calls to an import), links it in-process, and
// prints the link time beside the floor: the time to merely read every input
// file once and write an output file of the module's size once.
//
//   linker_bench [directory] [modules] [lower]
//
// With "lower" the object files are written under lower-case names, so every
// open of an input (its name upper-cased by the linker) is resolved
// case-blind against the directory.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "linker/link.h"
#include "tests/support/link_in_process.h"
#include "tests/support/synthetic_link.h"

namespace fs = std::filesystem;

namespace {

constexpr int kPublicsPerModule = 50;
constexpr int kExternalsPerModule = 20;
constexpr int kRecordsPerModule = 2;
constexpr int kFixupsPerRecord = 75;
constexpr int kRounds = 9;

// The generated modules: code of 0x90 bytes, data of 0x11 bytes.
testsupport::SyntheticShape benchShape() {
    testsupport::SyntheticShape shape;
    shape.publics = kPublicsPerModule;
    shape.externals = kExternalsPerModule;
    shape.externalStride = 97;
    shape.codeRecords = kRecordsPerModule;
    shape.fixupsPerRecord = kFixupsPerRecord;
    shape.dataSize = 512;
    return shape;
}

void generate(const fs::path& dir, int modules, bool lowerCaseFiles) {
    fs::create_directories(dir);
    const testsupport::SyntheticShape shape = benchShape();
    std::ofstream list(dir / "OBJS.LST", std::ios::binary);
    for (int m = 0; m < modules; ++m) {
        std::string name = "M" + std::to_string(m) + ".OBJ";
        std::string fileName = lowerCaseFiles ? "m" + std::to_string(m) + ".obj" : name;
        testsupport::syntheticModule(m, modules, shape).save((dir / fileName).string());
        list << (m ? " " : "") << name << "\r\n";
    }
    std::ofstream def(dir / "BENCH.DEF", std::ios::binary);
    def << "OUTPUT bench\r\nINPUT @OBJS.LST\r\nDESCRIPTION \"Benchmark\"\r\nIMPORT ImportedFn\r\n"
           "VERSION 1,0\r\nDATE 1,1,2026\r\n";
}

double seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Reads every input file once and writes `outputSize` bytes once.
double floorTime(const fs::path& dir, int modules, std::size_t outputSize) {
    auto start = std::chrono::steady_clock::now();
    std::vector<uint8_t> buffer(1 << 16);
    for (int m = 0; m < modules; ++m) {
        int error = 0;
        dos::File file = dos::openFile("M" + std::to_string(m) + ".OBJ", false, error);
        while (file.read(buffer.data(), buffer.size()) > 0) {
        }
    }
    int error = 0;
    dos::File out = dos::createFile("FLOOR.OUT", error);
    std::vector<uint8_t> image(outputSize, 0x5A);
    out.write(image.data(), image.size());
    out.close();
    double elapsed = seconds(std::chrono::steady_clock::now() - start);
    dos::deleteFile("FLOOR.OUT");
    (void)dir;
    return elapsed;
}

}  // namespace

int main(int argc, char** argv) {
    fs::path dir = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "hlm_linker_bench";
    int modules = argc > 2 ? std::atoi(argv[2]) : 2000;
    bool lowerCaseFiles = argc > 3 && std::string(argv[3]) == "lower";
    if (!fs::exists(dir / "BENCH.DEF")) generate(dir, modules, lowerCaseFiles);
    fs::current_path(dir);

    // One warm-up of each, then the best of the rounds (the machine may be busy).
    double best = 1e9, bestFloor = 1e9;
    std::size_t moduleSize = 0;
    for (int round = 0; round <= kRounds; ++round) {
        dos::CapturedConsole captured;
        linker::LinkRun run;
        auto start = std::chrono::steady_clock::now();
        int status = testsupport::linkInProcess(run, captured, "bench");
        double elapsed = seconds(std::chrono::steady_clock::now() - start);
        if (status != 0) {
            std::fprintf(stderr, "link failed with status %d:\n%s\n", status, captured.out().c_str());
            return 1;
        }
        moduleSize = fs::file_size("BENCH.HLM");
        double floor = floorTime(dir, modules, moduleSize);
        if (round == 0) continue;
        best = std::min(best, elapsed);
        bestFloor = std::min(bestFloor, floor);
        if (round == kRounds) {
            uint32_t symbols = 0, fixups = run.relocationCount;
            for (linker::Symbol* s = run.firstSymbol; s; s = s->next) ++symbols;
            for (linker::ImportName* i = run.importNames; i; i = i->next) fixups += i->fixupCount;
            std::printf("modules %d, symbols %u, recorded fix-ups %u, module %zu bytes\n", modules, symbols, fixups,
                        moduleSize);
        }
    }
    std::printf("link  %.4f s\nfloor %.4f s (read the inputs, write the output once)\nratio %.2f\n", best, bestFloor,
                best / bestFloor);
    return 0;
}
