// Compares hlmpack with gzip -6 on the same generated files in one run: a
// module file, a large text, a structured binary, random data and a
// repetitive file. For each it prints the sizes, the best of several wall
// times, and the ratios hlmpack / gzip (below 1 means hlmpack is smaller or
// faster), then the same for the whole corpus (sums of the sizes and of the
// best times). Every packed file is expanded again with hlmunpack and
// compared.
//   bench_packer [--reference] [repetitions [keep-directory]]   (default 5 repetitions)
// With a keep directory, each input and its packed file (NAME.PK) are
// copied there, so the packed bytes of two builds can be compared. With
// --reference each file is also packed in-process by the match finder's
// reference mode (the plain walk of every hash chain candidate), and the
// bytes must equal hlmpack's.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "packer/packer.h"

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

namespace {

void writeFile(const fs::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

Bytes readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Words drawn with a skewed distribution, in lines of varying length.
Bytes makeText(std::size_t size, std::mt19937& random) {
    static const char* words[] = {"the",    "of",      "module",     "and",    "a",      "to",     "segment",
                                  "in",     "is",      "symbol",     "loader", "that",   "for",    "record",
                                  "table",  "with",    "offset",     "as",     "import", "export", "data",
                                  "code",   "image",   "file",       "name",   "each",   "length", "packed",
                                  "header", "version", "relocation", "fix-up", "group",  "public", "server"};
    const int count = int(sizeof words / sizeof words[0]);
    Bytes out;
    int column = 0;
    while (out.size() < size) {
        double u = std::uniform_real_distribution<double>(0, 1)(random);
        const char* word = words[int(u * u * count)];
        out.insert(out.end(), word, word + std::strlen(word));
        column += int(std::strlen(word)) + 1;
        if (column > 60 + int(random() % 15)) {
            out.insert(out.end(), {'.', '\r', '\n'});
            column = 0;
        } else {
            out.push_back(' ');
        }
    }
    out.resize(size);
    return out;
}

// Records of a binary file: small counters, growing offsets, flags, padding
// and short names.
Bytes makeBinary(std::size_t size, std::mt19937& random) {
    Bytes out;
    uint32_t offset = 0x1000;
    while (out.size() < size) {
        offset += 4 + random() % 60;
        uint8_t record[32] = {};
        std::memcpy(record, &offset, 4);
        record[4] = uint8_t(random() % 4);
        record[6] = uint8_t(random() % 16);
        for (int k = 0; k < 8; k++) record[12 + k] = uint8_t('A' + random() % 26);
        if (random() % 3 == 0) record[24] = uint8_t(random());
        out.insert(out.end(), record, record + 32);
        if (random() % 8 == 0) {
            // a stretch of code-like bytes
            static const uint8_t code[] = {0x55, 0x8B, 0xEC, 0x83, 0xEC, 0x08, 0x53, 0x56, 0x57, 0x8B,
                                           0x45, 0x08, 0x50, 0xE8, 0x00, 0x00, 0x00, 0x00, 0x83, 0xC4,
                                           0x04, 0x5F, 0x5E, 0x5B, 0x8B, 0xE5, 0x5D, 0xC3};
            out.insert(out.end(), code, code + sizeof code);
            out.push_back(uint8_t(random()));
        }
    }
    out.resize(size);
    return out;
}

Bytes makeModule(std::size_t size, std::mt19937& random) {
    Bytes out(400, 0);
    std::memcpy(out.data(), "Halvern Loadable Module\x1A", 24);
    out[24] = 4;
    for (int k = 28; k < 400; k++) out[std::size_t(k)] = uint8_t(k < 130 ? random() % 8 : ' ' + random() % 90);
    Bytes body = makeBinary(size - 400, random);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

Bytes makeRandom(std::size_t size, std::mt19937& random) {
    Bytes out(size);
    for (uint8_t& b : out) b = uint8_t(random());
    return out;
}

// Phrases repeated with small changes, and runs.
Bytes makeRepetitive(std::size_t size, std::mt19937& random) {
    Bytes out;
    std::string phrase = "LOAD MODULE 0000 AT SEGMENT 0000; ";
    while (out.size() < size) {
        for (int k = 0; k < 4; k++) phrase[std::size_t(12 + k)] = char('0' + random() % 10);
        out.insert(out.end(), phrase.begin(), phrase.end());
        if (random() % 50 == 0) out.insert(out.end(), 100 + random() % 3000, uint8_t(random() % 2 ? 0 : 0xFF));
    }
    out.resize(size);
    return out;
}

double bestSeconds(const std::string& command, int repetitions) {
    double best = 1e9;
    for (int r = 0; r < repetitions; r++) {
        auto start = std::chrono::steady_clock::now();
        if (std::system(command.c_str()) != 0) {
            std::fprintf(stderr, "failed: %s\n", command.c_str());
            std::exit(1);
        }
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    bool reference = argc > 1 && std::string(argv[1]) == "--reference";
    if (reference) {
        argc--;
        argv++;
    }
    int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    fs::path keep = argc > 2 ? fs::absolute(argv[2]) : fs::path();
    if (!keep.empty()) fs::create_directories(keep);
    fs::path dir = fs::temp_directory_path() / ("bench_packer_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    fs::current_path(dir);
    std::mt19937 random(2024);
    struct Input {
        const char* name;
        Bytes data;
    } inputs[] = {
        {"MODULE.HLM", makeModule(1 << 20, random)},     {"TEXT.TXT", makeText(4 << 20, random)},
        {"BINARY.BIN", makeBinary(3 << 20, random)},     {"RANDOM.BIN", makeRandom(4 << 20, random)},
        {"REPEAT.TXT", makeRepetitive(4 << 20, random)},
    };
    std::printf("%-11s %9s %9s %9s %6s %8s %8s %6s\n", "file", "bytes", "hlmpack", "gzip -6", "size", "hlmpack",
                "gzip -6", "time");
    std::printf("%-11s %9s %9s %9s %6s %8s %8s %6s\n", "", "", "bytes", "bytes", "ratio", "seconds", "seconds",
                "ratio");
    std::size_t totalBytes = 0, totalPack = 0, totalGzip = 0;
    double totalPackTime = 0, totalGzipTime = 0;
    for (const Input& input : inputs) {
        writeFile(input.name, input.data);
        std::string name = input.name;
        double packTime = bestSeconds(std::string(HLMPACK_PATH) + " " + name + " OUT.PK > /dev/null", repetitions);
        double gzipTime = bestSeconds("gzip -6 -c " + name + " > OUT.GZ", repetitions);
        std::size_t packSize = fs::file_size("OUT.PK"), gzipSize = fs::file_size("OUT.GZ");
        if (std::system((std::string(HLMUNPACK_PATH) + " OUT.PK BACK.BIN > /dev/null").c_str()) != 0 ||
            readFile("BACK.BIN") != input.data) {
            std::fprintf(stderr, "%s: the packed file does not expand to the input\n", input.name);
            return 1;
        }
        if (reference) {
            dos::CapturedConsole quiet;
            int status = 1;
            try {
                status = packer::runPacker({name, "REF.PK"}, quiet.console, true);
            } catch (const dos::ProgramExit& exit) {
                status = exit.status;
            }
            if (status != 0 || readFile("REF.PK") != readFile("OUT.PK")) {
                std::fprintf(stderr, "%s: the reference mode packs other bytes\n", input.name);
                return 1;
            }
        }
        if (!keep.empty()) {
            fs::copy_file(input.name, keep / input.name, fs::copy_options::overwrite_existing);
            fs::copy_file("OUT.PK", keep / (name + ".PK"), fs::copy_options::overwrite_existing);
        }
        double timeRatio = packTime / gzipTime;
        totalBytes += input.data.size();
        totalPack += packSize;
        totalGzip += gzipSize;
        totalPackTime += packTime;
        totalGzipTime += gzipTime;
        std::printf("%-11s %9zu %9zu %9zu %6.2f %8.3f %8.3f %6.2f\n", input.name, input.data.size(), packSize, gzipSize,
                    double(packSize) / double(gzipSize), packTime, gzipTime, timeRatio);
        fs::remove(input.name);
    }
    std::printf("%-11s %9zu %9zu %9zu %6.2f %8.3f %8.3f %6.2f\n", "all", totalBytes, totalPack, totalGzip,
                double(totalPack) / double(totalGzip), totalPackTime, totalGzipTime, totalPackTime / totalGzipTime);
    fs::current_path(fs::temp_directory_path());
    fs::remove_all(dir);
    return 0;
}
