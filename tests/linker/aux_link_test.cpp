// The auxiliary blocks through the real program: a module linked with custom
// data, a message file, a help file, another linked module as its shared
// module and XDC data; and bad block files that end the link with no module.
#include <gtest/gtest.h>

#include "format/message_file.h"
#include "module_helpers.h"
#include "format/module_format.h"

using namespace module_helpers;

namespace {

// A minimal program for the linker: two bytes of code, with _Prelude on the first and _Stop on the
// second. The blocks are then the only contents of the module that vary.
omf::ObjectFile mainObject() {
    omf::ObjectFile o = moduleStart("main");
    // Length 2, then the indices of the segment and class names. They count from 1 in the list
    // that moduleStart fills, so 2 is _TEXT and 1 is CODE.
    o.segdef(omf::segmentAttributes(5, 2), 2, 2, 1, true)
        .pubdef(1, {{"_Prelude", 0}, {"_Stop", 1}}, true)
        .ledata(1, 0, {0xC3, 0xC3}, true)
        .modend();
    return o;
}

// Byte i is (i * 13 + seed) mod 256, so seed 1 gives 1, 14, 27 and so on. Each block gets its own
// seed, so blocks swapped or shifted in the module fail the comparison.
std::string patterned(std::size_t length, int seed) {
    std::string out(length, '\0');
    for (std::size_t i = 0; i < length; ++i) out[i] = char((i * 13 + std::size_t(seed)) % 256);
    return out;
}

// The 22-character signature and 300 pattern bytes, 322 in all. Each replace puts four bytes in
// place of four, so the length stays the same; the two values differ, so a mix-up of the header
// fields shows.
std::string messageFile() {
    std::string file = "Halvern Message File: " + patterned(300, 5);
    file.replace(format::kMessageValue1Offset, 4, le32(0x11223344));
    file.replace(format::kMessageValue2Offset, 4, le32(0x55667788));
    return file;
}

// The names here must match the files that both tests write before they link main.
const char* kBlocks =
    "CUSTOM CUST.DAT\r\nMESSAGES MSG.DAT\r\nHELP HELP.DAT\r\nSHARELIB SHARED.HLM\r\n"
    "XDCDATA XDC.DAT\r\n";

// Links the shared module with the linker under test, so its layout is the real one. The function
// returns void because ASSERT_EQ needs that.
void writeSharedModule(const Scratch& dir) {
    dir.write("LIB.OBJ", samples::sharedObject());
    dir.write("SHARED.DEF", definition("shared", "lib", "EXPORT value _Prelude\r\nDEBUG\r\n"));
    Result r = runLink("shared");
    ASSERT_EQ(r.status, 0) << r.console;
}

TEST(AuxLink, BlocksFollowTheTablesAndAreLocatedInTheHeaders) {
    Scratch dir;
    writeSharedModule(dir);
    std::string custom = patterned(5000, 1), messages = messageFile(), help = patterned(10, 2),
                xdc = patterned(4097, 3);
    dir.write("CUST.DAT", custom);
    dir.write("MSG.DAT", messages);
    dir.write("HELP.DAT", help);
    dir.write("XDC.DAT", xdc);
    dir.write("MAIN.OBJ", mainObject());
    dir.write("MAIN.DEF", definition("main", "main", kBlocks));
    Result r = runLink("main");
    ASSERT_EQ(r.status, 0) << r.console;
    EXPECT_EQ(r.console, banner() + "Linking MAIN.HLM\r\n    Version: 1.00   (01\\02\\26)\r\n");

    // The shared module's parts, cut out of its file by its own header: its
    // tables lie relocation, import, export, auto-load, custom data, debug.
    std::string shared = dir.read("SHARED.HLM");
    // Cuts the half-open range [from, to), so the start of the next table serves as the end of
    // this one.
    auto part = [&](std::size_t from, std::size_t to) { return shared.substr(from, to - from); };
    const format::ModuleHeader h = headerOf(shared);
    uint32_t sCode = h.codeImageOffset, sData = h.dataImageOffset, sReloc = h.relocationOffset,
             sImport = h.importOffset, sExport = h.exportOffset, sAutoLoad = h.autoLoadOffset,
             sDebug = h.debugInfoOffset;
    // The three counts pin down the sample, because the literal offsets and counts checked further
    // down rest on them.
    ASSERT_EQ(h.relocationCount, 1u);   // one relocation entry
    ASSERT_EQ(h.exportCount, 2u);       // two exports
    ASSERT_EQ(h.debugRecordCount, 3u);  // three debug records
    // The parts go into the main module as code, data, relocation, export, import, debug. Export
    // comes before import here, the reverse of their order in SHARED.HLM.
    std::string sharedParts = part(sCode, sData) + part(sData, sReloc) + part(sReloc, sImport) +
                              part(sExport, sAutoLoad) + part(sImport, sExport) + part(sDebug, shared.size());

    std::string module = dir.read("MAIN.HLM");
    uint32_t customAt = u32(module, format::OffCustomDataOffset);
    EXPECT_EQ(customAt, u32(module, format::OffAutoLoadOffset));  // no auto-load names
    EXPECT_EQ(u32(module, format::OffCustomDataLength), 5000u);
    EXPECT_EQ(u32(module, format::OffDebugInfoOffset), customAt + 5000);
    // The substring runs to the end of the file, so this checks the order of the blocks and also
    // that nothing lies between or after them.
    EXPECT_EQ(module.substr(customAt), custom + messages + help + sharedParts + xdc);

    // The extended header takes the 124 bytes directly before the code image, so it is found by
    // counting back from there; the signature check confirms the place before any field is read.
    std::size_t ext = u32(module, format::OffCodeImageOffset) - 124;
    ASSERT_EQ(module.substr(ext, 8), "MeSsAgEs");
    auto field = [&](std::size_t offset) { return u32(module, ext + offset); };
    // A running position, moved on by the length of each block. The messages start at customAt +
    // 5000, help at customAt + 5322 and the shared parts at customAt + 5332.
    uint32_t at = customAt + 5000;
    EXPECT_EQ(field(format::ExtMessageValue1), 0x11223344u);
    EXPECT_EQ(field(format::ExtMessageValue2), 0x55667788u);
    EXPECT_EQ(field(format::ExtMessageFileOffset), at);
    EXPECT_EQ(field(format::ExtMessageFileLength), messages.size());
    at += uint32_t(messages.size());
    EXPECT_EQ(field(format::ExtHelpFileOffset), at);
    EXPECT_EQ(field(format::ExtHelpFileLength), 10u);
    at += 10;
    EXPECT_EQ(field(format::ExtSharedCodeOffset), at);
    EXPECT_EQ(field(format::ExtSharedCodeLength), 7u);
    // Within the shared parts the offsets add up: 7 bytes of code, 4 of data and 4 for the one
    // relocation entry put the exports at 15.
    EXPECT_EQ(field(format::ExtSharedDataOffset), at + 7);
    EXPECT_EQ(field(format::ExtSharedDataLength), 4u);
    EXPECT_EQ(field(format::ExtSharedRelocationOffset), at + 11);
    EXPECT_EQ(field(format::ExtSharedRelocationCount), 1u);
    EXPECT_EQ(field(format::ExtSharedExportOffset), at + 15);
    EXPECT_EQ(field(format::ExtSharedExportCount), 2u);
    // The import table is empty, so its offset and that of the debug records after it are the
    // same.
    EXPECT_EQ(field(format::ExtSharedImportOffset), at + 15 + (sAutoLoad - sExport));
    EXPECT_EQ(field(format::ExtSharedImportCount), 0u);
    EXPECT_EQ(field(format::ExtSharedDebugInfoOffset), at + 15 + (sAutoLoad - sExport));
    EXPECT_EQ(field(format::ExtSharedDebugRecordCount), 3u);
    // Start and exit count from the beginning of the shared code, not of the file: 5 and 6 are the
    // last two of its 7 bytes.
    EXPECT_EQ(field(format::ExtSharedStartOffset), 5u);
    EXPECT_EQ(field(format::ExtSharedExitOffset), 6u);
    at += uint32_t(sharedParts.size());
    EXPECT_EQ(field(format::ExtXdcDataOffset), at);
    EXPECT_EQ(field(format::ExtXdcDataLength), 4097u);
    EXPECT_EQ(module.size(), at + 4097);
}

TEST(AuxLink, BadBlockFilesLeaveNoModule) {
    struct Case {
        const char* what;
        const char* file;
        std::string contents;  // empty: not written
        int status;
        std::string fatal;
    };
    std::string badSignature = messageFile();
    // Only the last of the 22 signature characters changes, so a check that left out the trailing
    // space would accept this file.
    badSignature[21] = '-';  // "Halvern Message File:-"
    const Case cases[] = {
        {"message file signature", "MSG.DAT", badSignature, 3, "\r\nFATAL: Invalid Message File MSG.DAT.\r\n"},
        {"missing help file", "HELP.DAT", "", 9,
         "File not found\n\r\nFATAL: Can't open file HELP.DAT (error = -1).\r\n"},
        {"shared module cut short", "SHARED.HLM", "cut", 3,
         "\r\nFATAL: File SHARED.HLM is shorter than its contents claim.\r\n"},
    };
    // Each case starts from a complete set of good files in a new directory and then spoils one,
    // so the expected message can come only from that file.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scratch dir;
        writeSharedModule(dir);
        dir.write("CUST.DAT", "custom");
        dir.write("MSG.DAT", messageFile());
        dir.write("HELP.DAT", "help");
        dir.write("XDC.DAT", "xdc");
        // "cut" is a marker, not contents: the file becomes the first 312 bytes of the shared
        // module linked just above. The read finishes before the write opens the same file.
        if (c.contents == "cut")
            dir.write(c.file, dir.read("SHARED.HLM").substr(0, 312));
        else if (c.contents.empty())
            std::filesystem::remove(dir.path() / c.file);
        else
            dir.write(c.file, c.contents);
        dir.write("MAIN.OBJ", mainObject());
        dir.write("MAIN.DEF", definition("main", "main", kBlocks));
        Result r = runLink("main");
        EXPECT_EQ(r.status, c.status);
        // The version line comes before the fatal message, so the link is already under way when
        // the bad block stops it.
        EXPECT_EQ(r.console, banner() + "Linking MAIN.HLM\r\n    Version: 1.00   (01\\02\\26)\r\n" + c.fatal);
        EXPECT_FALSE(dir.exists("MAIN.HLM"));
    }
}

}  // namespace
