// Linker benchmark. Writes synthetic links into directories (object
// modules with 50 publics each, 20 externals each, and 150 fix-ups per
// module: self-relative calls between modules, segment-relative references
// to the module's own data, calls to an import), links each in-process, and
// prints the link time beside the floor: the time to merely read every input
// file once and write an output file of the module's size once. By default
// it links 2,000 and 20,000 modules and prints how the time per module grows
// from the first size to the last. The program as users run it is timed too:
// hlmlinkr (found beside the benchmark) run as a child process, best of 3 by
// the wall clock after one warm-up, which also counts what the in-process
// figure hides (the first touch of fresh memory, thread start-up, the end of
// the process); its peak memory is that of the child. The program runs come
// first, for every size, while the benchmark itself is still small: a child
// counts the memory of the process it was started from until its exec.
//
//   linker_bench [directory] [modules[,modules...]] [lower]
//
// The links are made in directory/<modules> (generated when missing).
// With "lower" the object files are written under lower-case names, so every
// open of an input (its name upper-cased by the linker) is resolved
// case-blind against the directory.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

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
constexpr int kProgramRounds = 3;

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
        while (file.read(buffer.data(), buffer.size()) > 0) {}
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

// One hlmlinkr run on the link in the current directory: its wall-clock time
// and peak resident memory (KB); false when the program cannot be run or fails.
bool runChild(const std::string& linker, double& wall, long& peakKb) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    std::string argument = "bench";
    char* argv[] = {const_cast<char*>(linker.c_str()), argument.data(), nullptr};
    auto start = std::chrono::steady_clock::now();
    pid_t child = 0;
    int error = posix_spawn(&child, linker.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) return false;
    int status = 0;
    struct rusage usage {};
    if (wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return false;
    wall = seconds(std::chrono::steady_clock::now() - start);
    peakKb = usage.ru_maxrss;
    return true;
}

struct Figures {
    int modules = 0;
    double link = 0, floor = 0;
    double program = 0;  // hlmlinkr as a child process, best of kProgramRounds
    long peakKb = 0;
    uint64_t inputBytes = 0, outputBytes = 0;
};

// Runs hlmlinkr on the synthetic link of `modules` modules in `dir` (made
// when missing) kProgramRounds times after one warm-up: the best time and
// the largest peak.
bool measureProgram(const fs::path& dir, int modules, bool lowerCaseFiles, const std::string& linker,
                    Figures& figures) {
    if (!fs::exists(dir / "BENCH.DEF")) generate(dir, modules, lowerCaseFiles);
    fs::current_path(dir);
    figures.modules = modules;
    figures.program = 1e9;
    for (int round = 0; round <= kProgramRounds; ++round) {
        double wall = 0;
        long peakKb = 0;
        if (!runChild(linker, wall, peakKb)) {
            std::fprintf(stderr, "%s failed or could not be run\n", linker.c_str());
            return false;
        }
        if (round == 0) continue;
        figures.program = std::min(figures.program, wall);
        figures.peakKb = std::max(figures.peakKb, peakKb);
    }
    return true;
}

// Links the same link in-process kRounds times after one warm-up; the best
// times of the link and of the floor.
bool measure(const fs::path& dir, int modules, bool lowerCaseFiles, Figures& figures) {
    fs::current_path(dir);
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
            return false;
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
    for (int m = 0; m < modules; ++m) {
        std::string name = lowerCaseFiles ? "m" + std::to_string(m) + ".obj" : "M" + std::to_string(m) + ".OBJ";
        figures.inputBytes += fs::file_size(name);
    }
    figures.outputBytes = moduleSize;
    figures.link = best;
    figures.floor = bestFloor;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    fs::path base = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "hlm_linker_bench";
    std::vector<int> sizes;
    std::string list = argc > 2 ? argv[2] : "2000,20000";
    for (std::size_t at = 0; at < list.size();) {
        std::size_t comma = list.find(',', at);
        if (comma == std::string::npos) comma = list.size();
        sizes.push_back(std::atoi(list.substr(at, comma - at).c_str()));
        at = comma + 1;
    }
    bool lowerCaseFiles = argc > 3 && std::string(argv[3]) == "lower";
    std::string linker = (fs::canonical("/proc/self/exe").parent_path() / "hlmlinkr").string();
    base = fs::absolute(base);

    std::vector<Figures> results(sizes.size());
    for (std::size_t i = 0; i < sizes.size(); ++i)
        if (!measureProgram(base / std::to_string(sizes[i]), sizes[i], lowerCaseFiles, linker, results[i])) return 1;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        Figures& figures = results[i];
        if (!measure(base / std::to_string(sizes[i]), sizes[i], lowerCaseFiles, figures)) return 1;
        std::printf("link  %.4f s (in-process)\nfloor %.4f s (read the inputs, write the output once)\nratio %.2f\n",
                    figures.link, figures.floor, figures.link / figures.floor);
        std::printf("program %.4f s (hlmlinkr, best of %d, wall clock)\nratio %.2f\n", figures.program, kProgramRounds,
                    figures.program / figures.floor);
        std::printf("peak  %.1f MB (hlmlinkr; inputs %.1f MB + output %.1f MB = %.1f MB)\n\n",
                    double(figures.peakKb) / 1024, double(figures.inputBytes) / 1048576,
                    double(figures.outputBytes) / 1048576, double(figures.inputBytes + figures.outputBytes) / 1048576);
    }
    if (results.size() > 1) {
        const Figures& first = results.front();
        const Figures& last = results.back();
        double growth = (last.link / last.modules) / (first.link / first.modules);
        double programGrowth = (last.program / last.modules) / (first.program / first.modules);
        std::printf("growth %.2f in-process, %.2f program (time per module, %d to %d modules)\n", growth,
                    programGrowth, first.modules, last.modules);
    }
    return 0;
}
