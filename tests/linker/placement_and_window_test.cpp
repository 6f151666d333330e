// Segment placement and the write window, in-process: the start offsets
// that each alignment code gives in both images, and the file bytes that a
// series of window writes (in order, with a gap, to the window's limit,
// backwards)
// leaves behind.
#include <gtest/gtest.h>

#include "module_helpers.h"
#include "linker/link.h"

using namespace module_helpers;

TEST(PlacementAndWindow, PlacementAlignsEachImageCounterByTheSegmentsAlignmentCode) {
    Scratch dir;
    // Code: three word-aligned segments of 3, 1 and 2 bytes, then an empty
    // paragraph-aligned one. Data: byte 5, dword 3, paragraph 1, page 1,
    // 4K page 1, and code 7 (no alignment) 2.
    omf::ObjectFile o = moduleStart("p", {"S1", "S2", "S3", "S4", "D1", "D2", "D3", "D4", "D5", "D6"});
    o.segdef(omf::segmentAttributes(2, 0), 3, 5, 1, true)
        .segdef(omf::segmentAttributes(2, 0), 1, 6, 1, true)
        .segdef(omf::segmentAttributes(2, 0), 2, 7, 1, true)
        .segdef(omf::segmentAttributes(3, 0), 0, 8, 1, true)
        .segdef(omf::segmentAttributes(1, 0), 5, 9, 3, true)
        .segdef(omf::segmentAttributes(5, 0), 3, 10, 3, true)
        .segdef(omf::segmentAttributes(3, 0), 1, 11, 3, true)
        .segdef(omf::segmentAttributes(4, 0), 1, 12, 3, true)
        .segdef(omf::segmentAttributes(6, 0), 1, 13, 3, true)
        .pubdef(1, {{"_Prelude", 0}, {"_Stop", 1}}, true)
        .modend();
    dir.write("P.OBJ", o);
    dir.write("P.DEF", definition("p", "p"));
    dos::CapturedConsole captured;
    linker::LinkRun run;
    run.console = &captured.console;
    linker::startStorage(run);
    ASSERT_TRUE(linker::parseDefinitionFile(run, "P.DEF"));
    run.outputPath = "P.HLM";
    linker::createOutputFile(run);
    ASSERT_TRUE(linker::readObjectModules(run));
    std::vector<uint32_t> starts;
    for (linker::Segment* s = run.firstSegment; s; s = s->next) starts.push_back(s->start);
    EXPECT_EQ(starts, (std::vector<uint32_t>{0, 4, 6, 16, 0, 8, 16, 256, 4096}));
    EXPECT_EQ(run.codeImageLength, 16u);
    EXPECT_EQ(run.dataImageLength, 4097u);
    linker::closeOutputFile(run);
}

TEST(PlacementAndWindow, WindowWritesLeaveTheBytesInPlaceWithZeroGaps) {
    Scratch dir;
    dos::CapturedConsole captured;
    linker::LinkRun run;
    run.console = &captured.console;
    linker::startStorage(run);
    run.outputPath = "W.BIN";
    linker::createOutputFile(run);
    const uint8_t a[] = {1, 2}, b[] = {3}, c[] = {4, 5, 6, 7}, d[] = {8}, e[] = {9, 9};
    linker::bufferedWrite(run, 100, a, 2);
    linker::bufferedWrite(run, 110, b, 1);          // a hole inside the window
    linker::bufferedWrite(run, 100 + 16380, c, 4);  // ends at the limit: a new window
    linker::bufferedWrite(run, 50, d, 1);           // before the window: a new window
    linker::bufferedWrite(run, 51, e, 2);           // on from there
    linker::closeOutputFile(run);
    std::string expected(100 + 16384, '\0');
    expected[50] = 8;
    expected[51] = 9;
    expected[52] = 9;
    expected[100] = 1;
    expected[101] = 2;
    expected[110] = 3;
    expected.replace(16480, 4, "\x04\x05\x06\x07");
    std::string file = dir.read("W.BIN");
    ASSERT_EQ(file.size(), expected.size());
    EXPECT_TRUE(file == expected);
}
