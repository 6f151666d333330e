// Packed files made by the real packer: the packed header alone, and with
// --expand the expanded module dumped as a module; a packed plain file; and
// damaged packed files (the expander's error as a problem, status 1).
#include <gtest/gtest.h>

#include "format/module_format.h"
#include "format/packed_file.h"
#include "tests/inspect/fixture.h"
#include "tests/inspect/modules.h"

using namespace inspecttest;

namespace {

// Packs real files with the packer program and compares what the dump says about the packed bytes.
// A test enters a scratch directory first, because the module builders, the packer and the file
// helpers share relative names there. With the source file in place, pack turns it into a packed
// file and returns its bytes, and dumpBytes yields the text, JSON and status to check. The damaged
// cases alter copies of one good packed file, so each shows a single fault.
std::string pack(const std::string& source, const std::string& target) {
    RunResult r = runProgram(HLMPACK_PATH, {source, target});
    EXPECT_EQ(r.status, 0) << r.out;
    return readFile(target);
}

// The module's own report from "fixed header:" up to its result line.
std::string moduleBody(const std::string& text) {
    // The file, size and kind lines above this point differ in a packed dump, which also ends with
    // its own result line, so neither end is kept.
    std::size_t from = text.find("fixed header:\n");
    std::size_t to = text.find("result: ");
    return text.substr(from, to - from);
}

std::string packedHeaderText(std::size_t size) {
    // Only the packed size is not fixed here, so it is a parameter. The stream starts at 406: a
    // 400-byte head, 2 marker bytes and a 4-byte expanded size.
    return "file: FULL.PAK\nsize: " + std::to_string(size) +
           "\nkind: packed module\npacked header:\n  formatVersion: 0x00000084\n  moduleName: \"FULL.LAN\"\n"
           "  headLength: 400\n  marker: \"0x01 0x0A\"\n  expandedSize: 595\n  streamOffset: 406\n";
}

TEST(PackedDump, HeaderAloneAndTheExpandedModule) {
    ScratchDir dir;
    std::string module = fullModule();
    std::string packed = pack("FULL.LAN", "FULL.PAK");
    DumpRun run = dumpBytes(packed, false, "FULL.PAK");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.text, packedHeaderText(packed.size()) + "result: consistent\n");

    run = dumpBytes(packed, true, "FULL.PAK");
    EXPECT_EQ(run.status, 0);
    std::string moduleText = dumpBytes(module, false, "FULL.LAN").text;
    EXPECT_EQ(run.text, packedHeaderText(packed.size()) + "expanded: 595 bytes\nexpanded module:\n" +
                            moduleBody(moduleText) + "result: consistent\n");

    Json json = parseJson(run.json);
    EXPECT_EQ(json["kind"].text, "packed module");
    EXPECT_EQ(json["module"].kind, Json::Null);
    EXPECT_EQ(json["packed"]["header"]["expandedSize"].number, 595);
    EXPECT_TRUE(json["packed"]["expanded"].boolean);
    // The packed head shows 0x84, while the module expanded from it has 4 again. Offsets in this
    // part count from the start of the 595 expanded bytes.
    EXPECT_EQ(json["packed"]["module"]["fixedHeader"]["formatVersion"].number, 4);
    EXPECT_EQ(json["packed"]["module"]["blocks"]["xdcData"]["offset"].number, 593);
}

TEST(PackedDump, PackedPlainFile) {
    ScratchDir dir;
    writeFile("NOTES.TXT", "some notes, some notes, some notes\n");
    std::string packed = pack("NOTES.TXT", "NOTES.PAK");
    DumpRun run = dumpBytes(packed, true, "NOTES.PAK");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.text, "file: NOTES.PAK\nsize: " + std::to_string(packed.size()) +
                            "\nkind: packed file\npacked header:\n  signature: \"Packed File \"\n"
                            "  storedName: \"NOTES.TXT\"\n  marker: \"0x1A 0x01 0x0A\"\n  expandedSize: 35\n"
                            "  streamOffset: 31\nexpanded: 35 bytes\nresult: consistent\n");
}

TEST(PackedDump, DamagedPackedFiles) {
    ScratchDir dir;
    // Called for the FULL.LAN it leaves in the directory; the returned bytes are not needed.
    fullModule();
    const std::string packed = pack("FULL.LAN", "FULL.PAK");
    struct Case {
        const char* what;
        std::string bytes;
        bool expand;
        std::string problem;
    };
    std::string marker = packed, small = packed, unmarked = packed;
    marker[format::OffPackedModuleMarker + 1] = 0x0B;
    // One less than the 400-byte head, the smallest step below the allowed size.
    small.replace(format::OffPackedModuleSize, 4, le32(399));
    unmarked[format::OffFormatVersion] = 5;
    const Case cases[] = {
        {"cut stream", packed.substr(0, packed.size() - 8), true,
         "the packed data cannot be expanded: the packed data ends early"},
        {"marker bytes", marker, false, "the marker bytes at offset 400 are 0x01 0x0B, not 0x01 0x0A"},
        {"marker bytes, expanded", marker, true,
         "the packed data cannot be expanded: the packed module header is damaged"},
        {"size below the head", small, false, "expandedSize 399 is less than the 400-byte module head"},
        {"head without the packed mark", unmarked, false, "formatVersion in the packed head is 5, not 0x84"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DumpRun run = dumpBytes(c.bytes, c.expand);
        EXPECT_EQ(run.status, 1);
        // The newlines on both sides make the problem match a whole line, so a message with extra
        // text fails.
        EXPECT_NE(run.text.find("\nproblem: " + c.problem + "\n"), std::string::npos) << run.text;
        parseJson(run.json);
    }
    // Without --expand a cut stream is not looked at.
    EXPECT_EQ(dumpBytes(packed.substr(0, packed.size() - 8)).status, 0);

    // A size beyond what --expand takes on is refused before expanding.
    inspect::Options options;
    options.expand = true;
    // 500 is below the 595 bytes of this undamaged file, so the limit alone causes the problem.
    options.expandLimit = 500;
    DumpRun run = dumpBytes(packed, options);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.text.find("\nproblem: the expanded size 595 is more than hlmdump expands (500)\n"),
              std::string::npos);
}

}  // namespace
