// A whole link through the real program, worked out by hand: the module
// file byte for byte (header area, images, relocation, import, export and
// auto-load tables), the console bytes and status, and the full map text.
// Also the low-memory link, which must write the same module file.
#include <gtest/gtest.h>

#include <cstring>

#include "module_helpers.h"
#include "linker/link.h"
#include "format/module_format.h"

using namespace module_helpers;

namespace {

const char* kHelloDefinition =
    "OUTPUT hello\r\nINPUT hello\r\nDESCRIPTION \"Hello test\"\r\nIMPORT ImportedFn Unused\r\n"
    "EXPORT counter _Prelude Missing\r\nMODULE CLIB\r\nVERSION 1,2,3\r\nDATE 12,22,2026\r\nFULLMAP\r\n";

std::string expectedModule() {
    format::ModuleHeader h;
    h.moduleName = "HELLO.HLM";
    h.codeImageOffset = 315;
    h.codeImageLength = 12;
    h.dataImageOffset = 327;
    h.dataImageLength = 8;
    h.relocationOffset = 335;
    h.relocationCount = 1;
    h.importOffset = 339;
    h.importCount = 1;
    h.exportOffset = 358;
    h.exportCount = 2;
    h.autoLoadOffset = 383;
    h.autoLoadCount = 1;
    h.customDataOffset = 388;
    h.debugInfoOffset = 388;
    h.startOffset = 0;
    h.exitOffset = 11;
    std::vector<uint8_t> area(format::kModuleHeaderSize);
    format::encodeModuleHeader(h, area.data());
    format::appendVariableHeader(area, "Hello test", 8192, "", "");
    format::appendVersionRecord(area, {1, 2, 3, 2026, 12, 22});
    std::vector<uint8_t> extended(format::kExtendedHeaderSize);
    format::encodeExtendedHeader({}, extended.data());
    area.insert(area.end(), extended.begin(), extended.end());
    std::string out(area.begin(), area.end());
    // Code image: the call field holds 0 - 4, the load field counter's offset 4.
    out += bytesOf({0xE8, 0xFC, 0xFF, 0xFF, 0xFF, 0xA1, 4, 0, 0, 0, 0xC3, 0xC3});
    out += bytesOf({1, 0, 0, 0, 0x2A, 0, 0, 0});
    out += le32(0x40000006);                                                 // data target, code field at 6
    out += std::string("\x0A") + "ImportedFn" + le32(1) + le32(0x40000001);  // self-relative, code 1
    out += std::string("\x08") + "_Prelude" + le32(0x80000000);
    out += std::string("\x07") + "counter" + le32(4);
    out += std::string("\x04") + "CLIB";
    return out;
}

std::string expectedMap() {
    std::string m = "Map file for module: HELLO.HLM\r\n\r\n";
    m += "Version: 1.02C  (12\\22\\26)\r\n\r\n";
    m += "Start procedure: _Prelude\r\nExit procedure: _Stop\r\n";
    m += "There is no procedure to check the module's unload status.\r\n";
    m += "\r\nDependent on the following modules being pre-loaded\r\n";
    m += "  " + pad("CLIB", 32) + "          1 module dependencies\r\n";
    m += "Code Segment Table\r\nStart    Length                   Name                 Class\r\n";
    m += "00000000 0000000C  DWORD PUBLIC   " + pad("_TEXT", 20) + " CODE\r\n";
    m += "\r\nData Segment Table\r\nStart    Length                   Name                 Class\r\n";
    m += "00000000 00000008  DWORD PUBLIC   " + pad("_DATA", 20) + " DATA\r\n";
    m += "\r\nGroups\r\n     " + pad("DGROUP", 20) + " (Type DATA)\r\n          " + pad("_DATA", 20) + "\r\n";
    m += "\r\nPublics By Name\r\n";
    m += "  CODE 00000000 " + pad("_Prelude", 32) + "    (hello)\r\n";
    m += "  CODE 0000000B " + pad("_Stop", 32) + "    (hello)\r\n";
    m += "  DATA 00000004 " + pad("counter", 32) + "    (hello)\r\n";
    m += std::string(16, ' ') + pad("ImportedFn", 32) + " IMPORTED\r\n";
    m += "\r\nPublics By Address\r\n";
    m += "  DATA 00000004 " + pad("counter", 32) + "    (hello)\r\n";
    m += "  CODE 00000000 " + pad("_Prelude", 32) + "    (hello)\r\n";
    m += "  CODE 0000000B " + pad("_Stop", 32) + "    (hello)\r\n";
    m += "\r\nModule HELLO.OBJ(hello)\r\n  Segments:\r\n";
    m += "    " + pad("_TEXT", 20) + " 00000000 0000000C\r\n";
    m += "    " + pad("_DATA", 20) + " 00000000 00000008\r\n\r\n";
    m += "  Groups:\r\n    " + pad("DGROUP", 20) + "\r\n";
    m += "  Externals:\r\n    " + pad("ImportedFn", 24) + " " + pad("counter", 24) + " \r\n";
    m += "\r\nRelocation Items\r\nCODE 00000006 (add DATA load base)\r\n          1 relocation items\r\n";
    m += "\r\nImport Items\r\n  " + pad("Unused", 32) + " (Not Referenced)\r\n";
    m += "  " + pad("ImportedFn", 32) + "\r\n     CODE 00000001  Relative Fixup\r\n          2 import items\r\n";
    m += "\r\nExport Items\r\n  " + pad("Missing", 32) + " UNRESOLVED\r\n";
    m += "  " + pad("_Prelude", 32) + "  CODE 00000000\r\n";
    m += "  " + pad("counter", 32) + "  DATA 00000004\r\n          3 export items\r\n";
    m += "\r\n0 Error(s).\r\n1 Warning(s).\r\n";
    return m;
}

}  // namespace

TEST(ModuleBytes, HandWorkedLinkGivesExactModuleConsoleAndMap) {
    Scratch dir;
    dir.write("HELLO.DEF", kHelloDefinition);
    dir.write("HELLO.OBJ", samples::helloObject());
    Result r = runLink("hello");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.console, banner() + "Linking HELLO.HLM\r\n    Version: 1.02C  (12\\22\\26)\r\n" +
                             "\r\nWARNING: Export Missing is unresolved\r\n" + "\r\n0 Error(s).\r\n1 Warning(s).\r\n");
    EXPECT_EQ(dir.read("HELLO.HLM"), expectedModule());
    EXPECT_EQ(dir.read("HELLO.MAP"), expectedMap());
}

TEST(ModuleBytes, ProtectedModeBuildWritesTheSameModule) {
    Scratch dir;
    dir.write("HELLO.DEF", kHelloDefinition);
    dir.write("HELLO.OBJ", samples::helloObject());
    Result r = runLink("hello", "", HLMLINKP_PATH);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(dir.read("HELLO.HLM"), expectedModule());
}

// Many data records and a small byte budget: the allocator gives back pages
// and has the data records written out during the link pass; the module
// must not change.
TEST(ModuleBytes, LowMemoryLinkWritesTheSameModule) {
    Scratch dir;
    std::string inputs;
    for (int f = 0; f < 6; ++f) {
        omf::ObjectFile o = moduleStart("m" + std::to_string(f));
        o.segdef(omf::segmentAttributes(5, 2), 64 * 1024, 4, 3, true)
            .segdef(omf::segmentAttributes(1, 2), 4, 2, 1, true)
            .extdef({"shared"});
        if (f == 0) o.pubdef(2, {{"_Prelude", 0}, {"_Stop", 1}, {"shared", 2}}, true);
        for (uint32_t at = 0; at < 64 * 1024; at += 1024) {
            omf::Bytes data(1024, uint8_t(f * 16 + at / 1024));
            o.ledata(1, at, data, true);
            omf::Fixup fix;
            fix.dataOffset = 8;
            fix.targetMethod = 0;
            fix.targetIndex = 1;
            fix.hasDisplacement = true;
            fix.displacement = at;
            o.fixupp({omf::encodeFixup(fix)});
        }
        o.ledata(2, 0, {0xC3, 0xC3, 0x90, 0x90}, true).modend();
        std::string name = "M" + std::to_string(f) + ".OBJ";
        dir.write(name, o);
        inputs += (f ? "," : "") + name;
    }
    dir.write("BIG.DEF", definition("big", inputs));
    Result normal = runLink("big");
    ASSERT_EQ(normal.status, 0) << normal.console;
    std::string module = dir.read("BIG.HLM");
    ASSERT_GT(module.size(), 6u * 64 * 1024);
    std::filesystem::remove(dir.path() / "BIG.HLM");
    Result small = runLink("big", "HLM_MEMORY_LIMIT=60000");
    ASSERT_EQ(small.status, 0) << small.console;
    EXPECT_EQ(dir.read("BIG.HLM"), module);

    // In-process with the same budget: the records were written during the
    // link pass, and pages were given back.
    std::filesystem::remove(dir.path() / "BIG.HLM");
    {
        dos::CapturedConsole captured;
        linker::LinkRun run;
        run.console = &captured.console;
        run.storage.budget.limit = 60000;
        int status = -1;
        try {
            status = linker::runLinker(run, "big");
        } catch (const dos::ProgramExit& e) {
            status = e.status;
        }
        EXPECT_EQ(status, 0) << captured.out();
        EXPECT_GT(run.storage.flushesByAllocator, 0u);
        EXPECT_GT(run.storage.pagesGivenBack, 0u);
    }
    EXPECT_EQ(dir.read("BIG.HLM"), module);

    // Too small a budget ends with the memory message and no module file.
    std::filesystem::remove(dir.path() / "BIG.HLM");
    Result tiny = runLink("big", "HLM_MEMORY_LIMIT=12000");
    EXPECT_EQ(tiny.status, 2);
    EXPECT_NE(tiny.console.find("FATAL: Unable to allocate"), std::string::npos);
    EXPECT_FALSE(dir.exists("BIG.HLM"));
}

// Without a budget the images are made in memory as the records arrive;
// with one the records are kept with their segments and written at the end.
// Overlapping records of one segment (the later wins), an iterated record
// patched by a fix-up before it is expanded, records of two files, a gap and
// an unwritten tail give the same module and map either way.
TEST(ModuleBytes, ImagesMadeInMemoryMatchTheKeptRecords) {
    Scratch dir;
    auto toCode = [](uint16_t at, uint32_t displacement) {
        omf::Fixup fix;  // segment-relative to the module's code segment
        fix.dataOffset = at;
        fix.hasDisplacement = true;
        fix.displacement = displacement;
        return omf::encodeFixup(fix);
    };
    for (int f = 0; f < 2; ++f) {
        omf::ObjectFile o = moduleStart("r" + std::to_string(f));
        o.segdef(omf::segmentAttributes(5, 2), 24, 2, 1, true).segdef(omf::segmentAttributes(1, 2), 80, 4, 3, true);
        if (f == 0) o.pubdef(1, {{"_Prelude", 0}, {"_Stop", 1}}, true);
        o.ledata(2, 0, omf::Bytes(16, uint8_t(0xA0 + f)), true)
            .fixupp({toCode(4, 0x100)})
            // Blocks "abcd" three times over bytes 8..19; the fix-up patches
            // the unexpanded leaf bytes (at 5 in the record).
            .lidata(2, 8, {omf::IteratedBlock{3, {'a', 'b', 'c', 'd'}, {}}}, true)
            .fixupp({toCode(5, 0x01020304)})
            .ledata(2, 12, {1, 2, 3, 4}, true)
            .ledata(1, 2, omf::Bytes(12, 0x90), true)
            .fixupp({toCode(6, 2)})
            .ledata(2, 40, {9, 9}, true)
            .modend();
        dir.write("R" + std::to_string(f) + ".OBJ", o);
    }
    dir.write("R.DEF", definition("r", "r0 r1", "FULLMAP\r\n"));
    Result unbudgeted = runLink("r");
    ASSERT_EQ(unbudgeted.status, 0) << unbudgeted.console;
    std::string module = dir.read("R.HLM"), map = dir.read("R.MAP");
    format::ModuleHeader header = headerOf(module);
    // Two data segments of 80 bytes, paragraph-aligned.
    EXPECT_EQ(header.relocationOffset - header.dataImageOffset, 160u);
    // "abcd" + 0x01020304 is "eeee", three times, the middle one overwritten.
    EXPECT_EQ(module.substr(header.dataImageOffset + 8, 12), "eeee" + bytesOf({1, 2, 3, 4}) + "eeee");
    for (const char* budget : {"HLM_MEMORY_LIMIT=100000000", "HLM_MEMORY_LIMIT=40000"}) {
        std::filesystem::remove(dir.path() / "R.HLM");
        std::filesystem::remove(dir.path() / "R.MAP");
        Result budgeted = runLink("r", budget);
        ASSERT_EQ(budgeted.status, 0) << budget << budgeted.console;
        EXPECT_EQ(budgeted.console, unbudgeted.console) << budget;
        EXPECT_TRUE(dir.read("R.HLM") == module) << budget;
        EXPECT_EQ(dir.read("R.MAP"), map) << budget;
    }
}
