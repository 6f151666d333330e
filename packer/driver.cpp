// The packer's driver: the command line, the start-up order, the files
// (source, PK.TMP, the target under a temporary name), the console, and the
// one failure path (PackFailure, caught in runPacker, which cleans up).
#include <cstdarg>
#include <cstdio>
#include <new>

#include "packer/packer.h"

namespace packer {

namespace {

// Name under which the target is written until it is complete.
constexpr char kTargetTempName[] = "PK$TARGT.TMP";
constexpr char kTargetTempNameAlt[] = "PK$TARG2.TMP";

std::string upperCase(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return text;
}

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

// The target's directory (with its separator) followed by `name`.
std::string besideTarget(const std::string& target, const std::string& name) {
    std::string part = fileNamePart(target);
    return target.substr(0, target.size() - part.size()) + name;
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

int packMain(const std::vector<std::string>& args, Packer& pk) {
    if (args.size() < 2) {
        say(pk, "\r\nUsage: \r\n  PACK <source name> <target name>\r\n");
        return 1;
    }
    pk.sourcePath = args[0];
    pk.targetName = args[1];
    pk.sourceFileName = fileNamePart(pk.sourcePath);
    say(pk, "\r\nOrvane HLM & File Packer, Version 1.44 R");
    SeedCounts(pk);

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

    if (AnalyzeHLM(pk) != 0) throw PackFailure{1};
    pk.source.close();

    // The target is written under a temporary name beside it and put in place
    // only when complete, so the source (which may be the target) survives a
    // failed run.
    const std::string targetError = formatText("Error opening %s\r\n", pk.targetName.c_str());
    if (sameFile(pk.targetName, kTempFileName)) fail(pk, targetError);
    if (dos::testAccess(pk.targetName) == dos::NoError && dos::testAccess(pk.targetName, true) != dos::NoError)
        fail(pk, targetError);
    bool altName = upperCase(fileNamePart(pk.targetName)) == kTargetTempName;
    pk.targetTempName = besideTarget(pk.targetName, altName ? kTargetTempNameAlt : kTargetTempName);
    pk.target = dos::createFile(pk.targetTempName, error);
    if (!pk.target.isOpen()) fail(pk, targetError);
    pk.targetCreated = true;

    pk.heads = {};
    pk.links = {};
    pk.insertedAt = {};
    pk.insertedHash = {};
    pk.longHeads = {};
    pk.longLinks = {};
    GenerateShannonTrees(pk);
    if (PackHLM(pk) != 0) throw PackFailure{1};

    if (stamp.date != 0) pk.target.setDateTime(stamp);
    if (pk.target.close() != 0) fail(pk, "Error Writing temp file\r\n");
    if (dos::renameFile(pk.targetTempName, pk.targetName) != 0) fail(pk, targetError);
    pk.targetCreated = false;
    pk.tempFile.close();
    dos::deleteFile(kTempFileName);
    pk.tempFileCreated = false;
    return 0;
}

}  // namespace

void say(Packer& pk, const std::string& text) {
    pk.console += text;
    if (pk.echo) {
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fflush(stdout);
    }
}

void fail(Packer& pk, const std::string& message) {
    say(pk, message);
    throw PackFailure{1};
}

std::string formatText(const char* pattern, ...) {
    char text[512];
    va_list values;
    va_start(values, pattern);
    std::vsnprintf(text, sizeof text, pattern, values);
    va_end(values);
    return text;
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

int runPacker(const std::vector<std::string>& args, Packer& pk) {
    try {
        return packMain(args, pk);
    } catch (const PackFailure& failure) {
        cleanUp(pk);
        return failure.status;
    } catch (const std::bad_alloc&) {
        say(pk, "\r\nUnable to allocate memory for compression\r\n");
        cleanUp(pk);
        return 1;
    }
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
