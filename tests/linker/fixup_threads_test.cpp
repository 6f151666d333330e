// Fix-up threads defined before the first data record of a module, and the
// places the fix-up messages print.
#include <gtest/gtest.h>

#include "module_helpers.h"
#include "linker/link.h"

using namespace module_helpers;

namespace {

// One code segment _TEXT (16 bytes) with the public "target" at 8.
omf::ObjectFile codeModule(const std::string& name) {
    // The public target is also declared as external 1, so fix-ups can reach it by external index.
    // MODEND is left to the caller, who still has to append data and FIXUPP records.
    omf::ObjectFile o = moduleStart(name);
    o.segdef(omf::segmentAttributes(1, 2), 16, 2, 1, true)
        .pubdef(1, {{"_Prelude", 0}, {"_Stop", 1}, {"target", 8}}, true)
        .extdef({"target"});
    return o;
}

// Makes a fix-up that names thread numbers in place of its own methods and indexes, so its meaning
// rests on the thread subrecords read before it.
omf::Fixup throughThreads(uint8_t targetThread, uint8_t frameThread) {
    omf::Fixup f;
    f.targetFromThread = true;
    f.targetThread = targetThread;
    f.frameFromThread = true;
    f.frameThread = frameThread;
    return f;
}

}  // namespace

TEST(FixupThreads, ThreadsOnlyFixuppBeforeTheFirstDataRecordSetsThreads) {
    Scratch dir;
    omf::ObjectFile o = codeModule("t");
    // Target thread 1 becomes external 1 (target) and frame thread 2 becomes method 5. This record
    // holds no fix-up, so it needs no data to patch.
    o.fixupp({omf::encodeThread(false, 2, 1, 1), omf::encodeThread(true, 5, 2, 0)})
        .ledata(1, 0, omf::Bytes(16, 0), true)
        .fixupp({omf::encodeFixup(throughThreads(1, 2))})
        .modend();
    dir.write("T.OBJ", o);
    dir.write("T.DEF", definition("t", "t"));
    Result r = runLink("t");
    ASSERT_EQ(r.status, 0) << r.console;
    std::string module = dir.read("T.HLM");
    // target lies at 8 and the field was 0, so the dword becomes 8. The relocation 0xC0000000
    // below is a code field at offset 0 with a code target.
    EXPECT_EQ(module.substr(u32(module, format::OffCodeImageOffset), 4), le32(8));
    ASSERT_EQ(u32(module, format::OffRelocationCount), 1u);
    EXPECT_EQ(module.substr(u32(module, format::OffRelocationOffset), 4), le32(0xC0000000));
}

TEST(FixupThreads, AFixupBeforeTheFirstDataRecordOfItsModuleIsStillAnError) {
    // The thread subrecord ahead of it is kept; the fix-up is refused.
    Scratch dir;
    // A brings a data record of its own and is read first. B's early fix-up must still be refused:
    // a data record from the previous module does not count.
    omf::ObjectFile a = codeModule("a");
    a.ledata(1, 0, omf::Bytes(16, 0), true).modend();
    omf::ObjectFile b = moduleStart("b");
    b.segdef(omf::segmentAttributes(1, 2), 4, 2, 1, true)
        .fixupp({omf::encodeThread(false, 0, 0, 1), omf::encodeFixup(throughThreads(0, 0))});
    char place[16];
    std::snprintf(place, sizeof place, "%zXh", b.bytes().size() - 1);
    b.ledata(1, 0, omf::Bytes(4, 0), true).modend();
    dir.write("A.OBJ", a);
    dir.write("B.OBJ", b);
    dir.write("T.DEF", definition("t", "a b"));
    Result r = runLink("t");
    EXPECT_EQ(r.status, 100);
    EXPECT_NE(
        r.console.find("\r\nERROR: FIXUPP record before any data record.\r\n\tB.OBJ(b) " + std::string(place) + "\r\n"),
        std::string::npos)
        << r.console;
}

namespace {

// Externals: 1 Imp (imported), 2 Missing (defined nowhere), 3 target.
struct FixupCase {
    const char* what;
    omf::Fixup fixup;
    // Does not include the one error that Missing causes in each run; the check subtracts that.
    int errors;            // errors of the fix-up itself
    std::string field;     // the four patched bytes
    uint32_t imports;      // importCount
    uint32_t relocations;  // relocationCount
    std::string message;   // a line the console must hold
};

// Builds a fix-up to an external by index; with frame method 2 the frame is an external too. The
// location type keeps the default of omf::Fixup.
omf::Fixup toExternal(bool segmentRelative, uint8_t frameMethod, uint16_t frameIndex, uint16_t targetIndex,
                      uint32_t displacement) {
    omf::Fixup f;
    f.segmentRelative = segmentRelative;
    f.frameMethod = frameMethod;
    f.frameIndex = frameIndex;
    f.targetMethod = 2;
    f.targetIndex = targetIndex;
    f.hasDisplacement = displacement != 0;
    f.displacement = displacement;
    return f;
}

}  // namespace

TEST(FixupThreads, UndefinedAndImportedExternalsAsTargetAndFrame) {
    // The field starts as 1. A self-relative fix-up to an undefined or imported external stores
    // 0x10 - 4 = 0x0C, and the 1 does not enter. A segment-relative one adds: 1 + 0x10 = 0x11.
    // With an undefined frame nothing is recorded even for an import, and an imported frame with a
    // code target is an error that leaves the field at 1.
    std::vector<FixupCase> cases = {
        {"self-relative to an undefined external", toExternal(false, 5, 0, 2, 0x10), 0, le32(0x0C), 0, 0,
         "ERROR: Unresolved external Missing."},
        {"segment-relative to an undefined external", toExternal(true, 5, 0, 2, 0x10), 0, le32(0x11), 0, 0,
         "ERROR: Unresolved external Missing."},
        {"undefined frame leaves the import unrecorded", toExternal(true, 2, 2, 1, 0), 0, le32(1), 0, 0,
         "ERROR: Unresolved external Missing."},
        {"imported frame with a code target", toExternal(true, 2, 1, 3, 0), 1, le32(1), 0, 0,
         "ERROR: Attempt to do an absolute fixup with frame type 2."},
        {"imported frame with an imported target", toExternal(true, 2, 1, 1, 0), 0, le32(1), 1, 0, ""},
        {"self-relative to an import", toExternal(false, 2, 1, 1, 0x10), 0, le32(0x0C), 1, 0, ""},
    };
    for (const FixupCase& c : cases) {
        Scratch dir;
        omf::ObjectFile o = moduleStart("u");
        o.segdef(omf::segmentAttributes(1, 2), 16, 2, 1, true)
            .pubdef(1, {{"_Prelude", 0}, {"_Stop", 1}, {"target", 8}}, true)
            .extdef({"Imp", "Missing", "target"})
            .ledata(1, 4, {1, 0, 0, 0}, true)
            .fixupp({omf::encodeFixup(c.fixup)})
            .modend();
        dir.write("U.OBJ", o);
        dir.write("U.DEF", definition("u", "u", "IMPORT Imp\r\n"));
        // In-process, so that the patched bytes can be seen after an error too.
        dos::CapturedConsole captured;
        linker::LinkRun run;
        // captured is declared before run, so it is destroyed after it and this pointer stays
        // valid for run's whole life.
        run.console = &captured.console;
        // The stages are called by hand in the driver's place: storage, definition, output file,
        // object modules, link pass. They hand their results on through run, so the order matters.
        linker::startStorage(run);
        ASSERT_TRUE(linker::parseDefinitionFile(run, "U.DEF"));
        run.outputPath = "U.HLM";
        linker::createOutputFile(run);
        // Passes although Missing has been reported: an unresolved external does not keep the link
        // pass from running.
        ASSERT_TRUE(linker::readObjectModules(run));
        linker::runLinkPass(run);
        // The data record put its four bytes at segment offset 4, so they are read back from
        // there, out of the first file's first segment.
        std::string field(reinterpret_cast<const char*>(run.image.at(*run.inputFiles->segmentTable[0], 4)), 4);
        // Missing is reported once by the resolution at the end of pass one.
        EXPECT_EQ(int(run.errorCount) - 1, c.errors) << c.what << captured.out();
        if (!c.message.empty()) {
            EXPECT_NE(captured.out().find(c.message), std::string::npos) << c.what << captured.out();
        }
        EXPECT_EQ(field, c.field) << c.what;
        EXPECT_EQ(run.importNames->fixupCount, c.imports) << c.what;
        EXPECT_EQ(run.relocationCount, c.relocations) << c.what;
        linker::closeOutputFile(run);
    }
}
