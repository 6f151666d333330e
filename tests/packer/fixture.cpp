// Test helpers for the packer: files and in-process packing.
#include "tests/packer/fixture.h"

#include <cstring>
#include <stdexcept>

#include "format/module_format.h"

namespace packtest {

// Moves bytes between strings, files and the packer's entry points. Packing goes through files in
// the current directory: the data is written under a name, packed in-process with the console
// captured, and the result read back. The analysis helper stops after the first pass and hands
// back its token file, while its counts stay in the caller's Packer.
Bytes toBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

void writeFile(const std::filesystem::path& path, const Bytes& bytes) {
    testsupport::writeFile(path, std::string(bytes.begin(), bytes.end()));
}

Bytes readFile(const std::filesystem::path& path) {
    std::string bytes = testsupport::readExistingFile(path);
    return Bytes(bytes.begin(), bytes.end());
}

PackRun packInProcess(const std::string& source, const std::string& target, bool exhaustive) {
    dos::CapturedConsole captured;
    PackRun run;
    try {
        run.status = packer::runPacker({source, target}, captured.console, exhaustive);
    } catch (const dos::ProgramExit& exit) {
        // An exit thrown from deep inside the packer becomes an ordinary status here, so the
        // console text gathered up to that point is still returned.
        run.status = exit.status;
    }
    run.console = captured.out();
    return run;
}

Bytes packBytes(const Bytes& data, const std::string& name, bool exhaustive) {
    writeFile(name, data);
    PackRun run = packInProcess(name, name + ".PK", exhaustive);
    if (run.status != 0) return {};
    Bytes packed = readFile(name + ".PK");
    std::filesystem::remove(name);
    std::filesystem::remove(name + ".PK");
    return packed;
}

Bytes analyzeBytes(const Bytes& data, packer::Packer& pk, bool exhaustive) {
    writeFile("SOURCE.BIN", data);
    int error = 0;
    pk.exhaustiveSearch = exhaustive;
    pk.source = dos::openForReadWrite("SOURCE.BIN", error);
    pk.tempFile = dos::createFile(packer::kTempFileName, error);
    // Seeding comes before the pass, so the counts a test reads afterwards include the seeds.
    packer::SeedCounts(pk);
    if (packer::AnalyzeHLM(pk) != 0) throw std::runtime_error("analysis failed");
    pk.source.close();
    pk.tempFile.close();
    return readFile(packer::kTempFileName);
}

Bytes makeModule(std::size_t size, uint32_t formatVersion, uint8_t (*fill)(std::size_t)) {
    Bytes module(size);
    for (std::size_t i = 0; i < size; i++) module[i] = fill(i);
    // The signature and version overwrite the start of the fill, so size must reach past the
    // formatVersion field.
    std::memcpy(module.data(), format::kSignatureText, format::kSignatureLength - 1);
    module[format::kSignatureLength - 1] = format::kSignatureEnd;
    format::putU32(&module[format::OffFormatVersion], formatVersion);
    return module;
}

}  // namespace packtest
