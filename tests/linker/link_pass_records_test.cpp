// The link pass in-process: pass one and the link pass run on a built object
// file, then the run state is inspected: relocation items and import fix-ups
// in arrival order, and the data records either kept with their segments
// (a run with a budget: only the newest record open until the pass ends) or
// placed in the images in memory (a run without one), patched either way.
#include <gtest/gtest.h>

#include "module_helpers.h"
#include "linker/link.h"

using namespace module_helpers;

TEST(LinkPassRecords, LinkPassKeepsRecordsAndListsNewestFirst) {
    Scratch dir;
    omf::ObjectFile o = moduleStart("p");
    o.segdef(omf::segmentAttributes(1, 2), 16, 2, 1, true)
        .segdef(omf::segmentAttributes(1, 2), 8, 4, 3, true)
        .pubdef(1, {{"_Prelude", 0}, {"_Stop", 1}}, true)
        .extdef({"Imp"})
        .ledata(1, 0, omf::Bytes(8, 0), true);
    std::vector<omf::Bytes> fixups;
    for (uint16_t at : {0, 4}) {
        omf::Fixup toData;  // segment-relative to the data segment
        toData.dataOffset = at;
        toData.targetIndex = 2;
        fixups.push_back(omf::encodeFixup(toData));
    }
    o.fixupp(fixups).ledata(1, 8, omf::Bytes(8, 0), true);
    omf::Fixup first, second;
    first.targetMethod = second.targetMethod = 2;
    first.targetIndex = second.targetIndex = 1;
    first.segmentRelative = false;
    second.dataOffset = 4;
    o.fixupp({omf::encodeFixup(first), omf::encodeFixup(second)}).modend();
    dir.write("P.OBJ", o);
    dir.write("P.DEF", definition("p", "p", "IMPORT Imp\r\n"));

    for (std::size_t budget : {SIZE_MAX, std::size_t(1) << 24}) {
        SCOPED_TRACE(budget == SIZE_MAX ? "without a budget" : "with a budget");
        dos::CapturedConsole captured;
        linker::LinkRun run;
        run.console = &captured.console;
        run.storage.budget.limit = budget;
        linker::startStorage(run);
        ASSERT_TRUE(linker::parseDefinitionFile(run, "P.DEF"));
        run.outputPath = "P.HLM";
        linker::createOutputFile(run);
        ASSERT_TRUE(linker::readObjectModules(run));
        linker::runLinkPass(run);

        ASSERT_EQ(run.relocationCount, 2u);
        ASSERT_EQ(run.relocationItems.size(), 2u);
        EXPECT_EQ(run.relocationItems[0].locationOffset, 0u);  // arrival order
        EXPECT_EQ(run.relocationItems[1].locationOffset, 4u);
        EXPECT_EQ(run.relocationItems[1].locationKind(), linker::Code);
        EXPECT_EQ(run.relocationItems[1].targetKind(), linker::Data);

        linker::ImportName* imp = run.importNames;
        ASSERT_EQ(imp->fixupCount, 2u);
        ASSERT_EQ(imp->fixups.size(), 2u);
        EXPECT_EQ(imp->fixups[1].locationOffset, 12u);  // newest: segment-relative at 8 + 4
        EXPECT_TRUE(imp->fixups[1].segmentRelative);
        EXPECT_EQ(imp->fixups[0].locationOffset, 8u);
        EXPECT_FALSE(imp->fixups[0].segmentRelative);

        // The stored field of the self-relative import fix-up: 0 - 4.
        linker::Segment* code = run.inputFiles->segmentTable[0];
        if (budget == SIZE_MAX) {
            ASSERT_TRUE(run.image.active());
            EXPECT_TRUE(code->dataRecords.empty());
            EXPECT_EQ(run.image.at(*code, 8)[0], 0xFC);
            EXPECT_EQ(run.image.written, 16u);
        } else {
            // Both records are kept with their segment, the last no longer open.
            EXPECT_FALSE(run.image.active());
            ASSERT_EQ(code->dataRecords.size(), 2u);
            EXPECT_FALSE(code->dataRecords.front().open);
            EXPECT_FALSE(code->dataRecords.back().open);
            EXPECT_EQ(code->dataRecords.back().offset, 8u);
            EXPECT_EQ(code->dataRecords.back().contents.data()[0], 0xFC);
        }

        linker::flushDataRecords(run);
        EXPECT_TRUE(code->dataRecords.empty());
        EXPECT_FALSE(run.image.active());
        linker::closeOutputFile(run);
    }
}
