// Placeholders for the phases of the link that are not written yet, so that
// the programs link. Each is replaced by its real definition in its own file.
#include "linker/link.h"

namespace linker {

bool readObjectModules(LinkRun&) { return true; }
void readModuleName(LinkRun&, InputFile&, const uint8_t*, uint32_t) {}
uint16_t readIndex(const uint8_t*& cursor, int& remaining) {
    if (remaining <= 0) return 0;
    uint16_t index = *cursor++;
    --remaining;
    if (index >= 128 && remaining > 0) {
        index = uint16_t(((index & 127) << 8) | *cursor++);
        --remaining;
    }
    return index;
}

void placeSegments(LinkRun&) {}
void runLinkPass(LinkRun&) {}
int storeDataRecord(LinkRun&, InputFile&, const uint8_t*, uint32_t, uint8_t) { return 0; }
int applyFixups(LinkRun&, InputFile&, const uint8_t*, uint32_t) { return 0; }
void addRelocationItem(LinkRun&, ImageKind, ImageKind, uint32_t) {}
void addImportFixup(LinkRun&, ImportName&, bool, ImageKind, uint32_t) {}

// Creates the output file so that the driver's steps up to here can run.
void createOutputFile(LinkRun& run) {
    int error = 0;
    run.output.file = createFile(run, run.outputPath, error);
    if (!run.output.file.isOpen()) report(run, Fatal, 9, 1, {run.outputPath, -1});
    run.output.exists = true;
    run.output.fileEnd = 0;
}
int writeAt(LinkRun&, uint32_t, const void*, uint32_t) { return 0; }
int bufferedWrite(LinkRun&, uint32_t, const void*, uint32_t) { return 0; }
void flushWindow(LinkRun&) {}
void buildHeaderArea(LinkRun&) {}
void flushDataRecords(LinkRun&) {}
int writeRelocationTable(LinkRun&) { return 0; }
int writeImportTable(LinkRun&) { return 0; }
int writeExportTable(LinkRun&) { return 0; }
int writeAutoLoadTable(LinkRun&) { return 0; }
int writeDebugRecords(LinkRun&) { return 0; }
int completeHeader(LinkRun&) { return 0; }
void closeOutputFile(LinkRun& run) { run.output.file.close(); }

int copyCustomData(LinkRun&) { return 0; }
int copyMessageFile(LinkRun&) { return 0; }
int copyHelpFile(LinkRun&) { return 0; }
int copySharedModule(LinkRun&) { return 0; }
int copyXdcData(LinkRun&) { return 0; }
int copyFileRange(LinkRun&, dos::File&, uint32_t, uint32_t, uint32_t, uint8_t*, uint32_t, const std::string&) {
    return 0;
}

void writeMapFile(LinkRun&) {}

}  // namespace linker
