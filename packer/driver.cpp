// The packer's driver: the command line, the start-up order, the files
// (source, PK.TMP, the target under a unique temporary name), the console,
// and the one failure path (dos::ProgramExit, caught in runPacker, which
// cleans up before passing it on: no temporary is left and the source and an
// earlier target stay as they were).
#include <cstdio>
#include <new>

#include "packer/packer.h"

namespace packer {

namespace {

// True when two DOS paths name the same host file.
bool sameFile(const std::string& a, const std::string& b) {
    std::string hostA, hostB;
    if (dos::resolvePath(a, hostA) != dos::NoError || dos::resolvePath(b, hostB) != dos::NoError) return false;
    auto normal = [](std::string path) {
        while (path.rfind("./", 0) == 0) path.erase(0, 2);
        return path;
    };
    return normal(hostA) == normal(hostB);
}

// Closes and removes whatever an unfinished run leaves behind: the partial
// target (under its temporary name, so an earlier target stays as it was)
// and PK.TMP.
void cleanUp(Packer& pk) {
    pk.source.close();
    if (pk.targetCreated) {
        pk.target.close();
        dos::deleteFile(pk.targetTempName);
        pk.targetCreated = false;
    }
    if (pk.tempFileCreated) {
        pk.tempFile.close();
        dos::deleteFile(kTempFileName);
        pk.tempFileCreated = false;
    }
}

constexpr char kBannerName[] = "Orvane HLM & File Packer, Version 1.44 R";

constexpr char kHelpText[] =
    "Usage: hlmpack SOURCE TARGET\n"
    "       hlmpack --help | --version\n"
    "\n"
    "Packs SOURCE, a loadable module or any other file, into TARGET; the two may\n"
    "name the same file. A module keeps its first 400 bytes and is marked packed\n"
    "in its header; any other file gets a header that carries its name.\n"
    "\n"
    "The token file PK.TMP is written in the current directory during the run.\n"
    "TARGET is written under a temporary name beside it and put in place only\n"
    "when complete, so a failed run leaves SOURCE and an earlier TARGET as they\n"
    "were. Status 0 on success, 1 on any failure.\n"
    "\n"
    "hlmunpack expands a packed file again.\n";

// The start of every run: the source's name, the banner, the seeded counts.
void startRun(Packer& pk, const std::string& sourcePath) {
    pk.sourcePath = sourcePath;
    pk.sourceFileName = fileNamePart(pk.sourcePath);
    say(pk, std::string("\r\n") + kBannerName);
    SeedCounts(pk);
}

// After the analysis pass, with the target open: the trees and the packing pass.
void packTarget(Packer& pk) {
    // The hash tables serve only the analysis pass.
    releaseSearchTables(pk);
    GenerateShannonTrees(pk);
    if (PackHLM(pk) != 0) throw dos::ProgramExit{1};
}

int packMain(const std::vector<std::string>& args, Packer& pk) {
    // "--help" and "--version" where a file name is taken ask for the help
    // text or the version instead; later arguments are ignored as always.
    for (std::size_t i = 0; i < args.size() && i < 2; i++) {
        if (args[i] == "--help") {
            say(pk, kHelpText);
            return 0;
        }
        if (args[i] == "--version") {
            say(pk, std::string(kBannerName) + "\n");
            return 0;
        }
    }
    if (args.size() < 2) {
        say(pk, "\r\nUsage: \r\n  PACK <source name> <target name>\r\n");
        return 1;
    }
    pk.targetName = args[1];
    startRun(pk, args[0]);

    int error = 0;
    pk.source = dos::openForReadWrite(pk.sourcePath, error);
    if (!pk.source.isOpen()) fail(pk, formatText("Error %u opening %s\r\n", unsigned(error), pk.sourcePath.c_str()));
    dos::DosDateTime stamp;
    if (pk.source.getDateTime(stamp) != 0) stamp.date = 0;

    // PK.TMP is deleted and created anew: it must not be the source itself.
    if (sameFile(pk.sourcePath, kTempFileName)) fail(pk, "Error opening temp file");
    dos::deleteFile(kTempFileName);
    pk.tempFile = dos::createFile(kTempFileName, error);
    if (!pk.tempFile.isOpen()) fail(pk, "Error opening temp file");
    pk.tempFileCreated = true;

    if (AnalyzeHLM(pk) != 0) throw dos::ProgramExit{1};
    pk.source.close();

    // The target is written under a unique temporary name beside it and put
    // in place by one rename over it only when complete, so the source (which
    // may be the target) and an earlier target survive a failed run. A target
    // that could not take the result is refused here, before any packing.
    const std::string targetError = formatText("Error opening %s\r\n", pk.targetName.c_str());
    if (sameFile(pk.targetName, kTempFileName) || dos::isDirectory(pk.targetName)) fail(pk, targetError);
    if (dos::testAccess(pk.targetName) == dos::NoError && dos::testAccess(pk.targetName, true) != dos::NoError)
        fail(pk, targetError);
    pk.target = dos::createTemporaryFor(pk.targetName, pk.targetTempName, error);
    if (!pk.target.isOpen()) fail(pk, targetError);
    pk.targetCreated = true;

    packTarget(pk);

    // Every file written is closed and checked before the target replaces
    // anything: a failed close may have lost data, and fails the run.
    if (stamp.date != 0) pk.target.setDateTime(stamp);
    if (pk.target.close() != 0 || pk.tempFile.close() != 0) fail(pk, "Error Writing temp file\r\n");
    if (dos::replaceWithTemporary(pk.targetTempName, pk.targetName) != 0) fail(pk, targetError);
    pk.targetCreated = false;
    dos::deleteFile(kTempFileName);
    pk.tempFileCreated = false;
    return 0;
}

}  // namespace

void say(Packer& pk, const std::string& text) {
    pk.console.out << text;
    pk.console.out.flush();
}

void fail(Packer& pk, const std::string& message) {
    say(pk, message);
    throw dos::ProgramExit{1};
}

std::string fileNamePart(const std::string& path) {
    std::size_t at = path.find_last_of(":\\/");
    return at == std::string::npos ? path : path.substr(at + 1);
}

std::string summaryLine(uint32_t sourceSize, uint32_t targetSize) {
    uint64_t ratio = sourceSize ? uint64_t(targetSize) * 100 / sourceSize : 100;
    if (ratio <= 100)
        return formatText("%lu -> %lu (%02lu%% Reduction)\r\n", (unsigned long)sourceSize, (unsigned long)targetSize,
                          (unsigned long)(100 - ratio));
    return formatText("%lu -> %lu (%02lu%% Increase)\r\n", (unsigned long)sourceSize, (unsigned long)targetSize,
                      (unsigned long)(ratio - 100));
}

int runPacker(const std::vector<std::string>& args, dos::Console& console, bool exhaustiveSearch) {
    Packer pk(console);
    pk.exhaustiveSearch = exhaustiveSearch;
    try {
        return packMain(args, pk);
    } catch (const dos::ProgramExit&) {
        cleanUp(pk);
        throw;
    } catch (const std::bad_alloc&) {
        say(pk, "\r\nUnable to allocate memory for compression\r\n");
        cleanUp(pk);
        throw dos::ProgramExit{1};
    }
}

int packToVector(const std::vector<uint8_t>& source, const std::string& sourceName, std::vector<uint8_t>& packed,
                 dos::Console& console, bool exhaustiveSearch) {
    Packer pk(console);
    pk.exhaustiveSearch = exhaustiveSearch;
    try {
        startRun(pk, sourceName);
        pk.source.inMemory = pk.tempFile.inMemory = pk.target.inMemory = true;
        pk.source.bytes = source;
        if (AnalyzeHLM(pk) != 0) throw dos::ProgramExit{1};
        packTarget(pk);
    } catch (const std::bad_alloc&) {
        say(pk, "\r\nUnable to allocate memory for compression\r\n");
        throw dos::ProgramExit{1};
    }
    packed = std::move(pk.target.bytes);
    return 0;
}

void SeedCounts(Packer& pk) {
    pk.dataTable.fill(0);
    pk.lengthTable.fill(0);
    pk.offsetTable.fill(0);
    pk.dataPointer.fill(nullptr);
    pk.lengthPointer.fill(nullptr);
    pk.offsetPointer.fill(nullptr);
    pk.dataTable[0] = 1;
    pk.lengthTable[3] = 1;
    pk.offsetTable[0] = 1;
}

}  // namespace packer
