// The module writer through the real program: iterated data expansion, zero
// gaps and the file's end, the header area's size and module name, entry
// procedures, exports of imports, and rejected input of every kind (each a
// numbered message, a non-zero status and no module file).
#include <gtest/gtest.h>

#include "module_helpers.h"

using namespace module_helpers;

namespace {

// A module with one code segment (_Prelude, _Stop) and one data segment of
// `dataLength` bytes whose records the caller adds.
omf::ObjectFile dataModule(uint32_t dataLength) {
    // The returned object has no module end record. Callers add their own data records first and
    // then call modend(), since a link of an object without one fails.
    omf::ObjectFile o = moduleStart("w");
    // Segment indexes follow the order of the SEGDEF records, so code is segment 1 and data is
    // segment 2. The callers' data records rely on that order.
    o.segdef(omf::segmentAttributes(1, 2), 2, 2, 1, true)
        .segdef(omf::segmentAttributes(1, 2), dataLength, 4, 3, true)
        .pubdef(1, {{"_Prelude", 0}, {"_Stop", 1}}, true)
        .pubdef(2, {{"dvar", 0}}, true)
        .ledata(1, 0, {0xC3, 0xC3}, true);
    return o;
}

struct Written {
    Result result;
    std::string module;
    // Takes everything from the data image to the end of the file, so it equals the image only
    // while no relocation, import or export records follow. Call it after checking the status,
    // because a failed link leaves `module` empty.
    std::string data() const { return module.substr(u32(module, format::OffDataImageOffset)); }
};

// Every call links in its own scratch directory, so cases cannot see each other's files. The
// module is read into memory before that directory goes out of scope, and a module that was not
// written shows up as an empty string.
Written linkModule(const omf::ObjectFile& object, const std::string& extra = "", const std::string& output = "w") {
    Scratch dir;
    dir.write("W.OBJ", object);
    dir.write("W.DEF", definition(output, "w", extra));
    Written w;
    w.result = runLink("w");
    std::string name = output;
    // The cast matters because toupper is undefined for negative char values.
    for (char& c : name) c = char(std::toupper(static_cast<unsigned char>(c)));
    w.module = dir.read(name + ".HLM");
    return w;
}

using Block = omf::IteratedBlock;

}  // namespace

TEST(ModuleWriter, IteratedDataExpands) {
    struct Case {
        const char* what;
        std::vector<Block> blocks;
        std::string expected;
    };
    // Alone these give "xx" and "yz". Under an outer block with repeat 2 the inner blocks run in
    // order on each pass, giving "xxyz" twice.
    Block xx{2, {'x'}, {}};
    Block yz{1, {'y', 'z'}, {}};
    std::vector<Case> cases = {
        {"flat", {Block{3, {'A', 'B'}, {}}}, "ABABAB"},
        {"nested", {Block{2, {}, {xx, yz}}}, "xxyzxxyz"},
        {"repeat 0 gives nothing", {Block{0, {'q'}, {}}, Block{1, {'r'}, {}}}, "r"},
        {"two top-level blocks",
         {Block{2, {'a'}, {}}, Block{1, {}, {Block{0, {'z'}, {}}, Block{2, {'b'}, {}}}}},
         "aabb"},
        {"over 4096 bytes", {Block{1500, {'1', '2', '3'}, {}}}, std::string()},
    };
    // This must run while the 4500-byte case is still the last one, so it comes before the
    // push_back below.
    for (int i = 0; i < 1500; ++i) cases.back().expected += "123";
    // Many empty blocks repeated 65535 times: the work follows the bytes
    // written, so this takes no longer than any other record.
    Block sparse{65535, {}, std::vector<Block>(9000, Block{1, {}, {}})};
    // The one byte makes each pass yield a single "e", so 65535 are expected. Each empty block
    // takes 5 bytes, so the iterated data is 4 + 9000 * 5 + 6 = 45010 bytes and still fits a
    // 16-bit record length.
    sparse.nested.push_back(Block{1, {'e'}, {}});
    cases.push_back({"empty blocks repeated", {sparse}, std::string(65535, 'e')});
    for (const Case& c : cases) {
        // The segment is exactly as long as the expected text.
        omf::ObjectFile o = dataModule(uint32_t(c.expected.size()));
        o.lidata(2, 0, c.blocks, true).modend();
        Written w = linkModule(o);
        // A fatal check, because data() has no module to cut from after a failed link.
        ASSERT_EQ(w.result.status, 0) << c.what << w.result.console;
        EXPECT_EQ(w.data(), c.expected) << c.what;
    }
}

TEST(ModuleWriter, GapsAreZeroAndTheFileEndsWithTheLastDataByte) {
    omf::ObjectFile o = dataModule(8000);
    // Bytes 0 to 2499 are a gap before the data, and bytes 2504 to 7999 are a tail that no record
    // supplies.
    o.ledata(2, 2500, {1, 2, 3, 4}, true).modend();
    Written w = linkModule(o);
    ASSERT_EQ(w.result.status, 0) << w.result.console;
    // The file holds 2504 data bytes: the gap is written as zeros, but the 5496-byte tail is not.
    EXPECT_EQ(w.data(), std::string(2500, '\0') + bytesOf({1, 2, 3, 4}));
    EXPECT_EQ(u32(w.module, format::OffDataImageLength), 8000u);  // dataImageLength counts the uninitialised tail
    // The tables are placed after the full 8000 bytes, not after the 2504 stored ones, so with
    // nothing to list these offsets lie beyond the end of the file.
    uint32_t end = u32(w.module, format::OffDataImageOffset) + 8000;
    for (std::size_t field : {format::OffRelocationOffset, format::OffImportOffset, format::OffExportOffset,
                              format::OffAutoLoadOffset, format::OffCustomDataOffset, format::OffDebugInfoOffset})
        EXPECT_EQ(u32(w.module, field), end) << field;
}

TEST(ModuleWriter, HeaderAreaSizeFollowsTheTextsAndTheModuleNameIsCut) {
    omf::ObjectFile o = dataModule(4);
    o.modend();
    Written plain = linkModule(o);
    EXPECT_EQ(u32(plain.module, format::OffCodeImageOffset), 309u);  // 130 + 6 + 4 + 4 + 5 + 2 + 2 + 32 + 124
    Written rich =
        linkModule(o, "COPYRIGHT \"(c) X\"\r\nSCREENNAME \"Scr\"\r\nTHREADNAME \"Th\"\r\nREENTRANT\r\nOS_DOMAIN\r\n",
                   "abcdefghijklmnop");
    ASSERT_EQ(rich.result.status, 0) << rich.result.console;
    EXPECT_EQ(u32(rich.module, format::OffCodeImageOffset), 309u + 17 + 3 + 2);
    // The full name ABCDEFGHIJKLMNOP.HLM has 20 characters. The last 12 are kept, so the front is
    // cut and the extension survives, with 0x0C as the length byte.
    EXPECT_EQ(rich.module.substr(format::OffModuleName, format::kModuleNameFieldSize),
              std::string("\x0C") + "IJKLMNOP.HLM" + std::string(1, '\0'));
    EXPECT_EQ(u32(rich.module, format::OffModuleFlags), 0x11u);
    // Between the version record and the extended header.
    std::size_t copyright = u32(rich.module, format::OffCodeImageOffset) - 124 - 17;
    EXPECT_EQ(rich.module.substr(copyright, 17), std::string("CoPyRiGhT=\x05(c) X", 16) + std::string(1, '\0'));
    EXPECT_EQ(rich.module.substr(copyright + 17, 8), "MeSsAgEs");
}

TEST(ModuleWriter, EntryProceduresMustBeCodePublics) {
    struct Case {
        std::string extra;
        int status;
        std::string message;
    };
    // A name with no public is unresolved, while dvar resolves but lies in the data segment, so
    // the two failures stay apart. CHECK shares statuses 39 and 40 with EXIT; START has its own
    // pair.
    std::vector<Case> cases = {
        {"START nothere\r\n", 38, "The start procedure nothere is unresolved."},
        {"START dvar\r\n", 37, "The start procedure dvar is not in the code image."},
        {"EXIT dvar\r\n", 39, "The exit procedure dvar is not in the code image."},
        {"EXIT gone\r\n", 40, "The exit procedure gone is unresolved."},
        {"CHECK chk\r\n", 40, "The check unload procedure chk is unresolved."},
        {"CHECK dvar\r\n", 39, "The check unload procedure dvar is not in the code image."},
    };
    for (const Case& c : cases) {
        omf::ObjectFile o = dataModule(4);
        o.modend();
        Written w = linkModule(o, c.extra);
        EXPECT_EQ(w.result.status, c.status) << c.extra;
        EXPECT_NE(w.result.console.find("\r\nFATAL: " + c.message + "\r\n"), std::string::npos) << w.result.console;
        EXPECT_TRUE(w.module.empty()) << c.extra;
    }
    omf::ObjectFile o = dataModule(4);
    o.modend();
    Written w = linkModule(o, "CHECK _Stop\r\n");
    EXPECT_EQ(w.result.status, 0);
    // _Stop is at code offset 1, so a field left at zero would not pass.
    EXPECT_EQ(u32(w.module, format::OffCheckOffset), 1u);
}

TEST(ModuleWriter, AnExportOfAnImportIsPassedOverWithoutAWarning) {
    omf::ObjectFile o = dataModule(4);
    o.modend();
    Written w = linkModule(o, "IMPORT Other\r\nEXPORT Other dvar\r\n");
    EXPECT_EQ(w.result.status, 0) << w.result.console;
    EXPECT_EQ(u32(w.module, format::OffExportCount), 1u);
    // The literal is split because "\x04d" would be read as one hex escape, d being a hex digit.
    // With no length given to substr, the comparison also shows that this single record ends the
    // file.
    EXPECT_EQ(w.module.substr(u32(w.module, format::OffExportOffset)),
              "\x04"
              "dvar" +
                  le32(0));
    EXPECT_EQ(u32(w.module, format::OffImportCount), 0u);  // the unreferenced import has no entry
}

TEST(ModuleWriter, BadInputGivesANumberedMessageAndNoModuleFile) {
    struct Case {
        const char* what;
        omf::ObjectFile object;
        int status;
        std::string message;
    };
    // Each call gives a fresh object with an 8-byte code segment and no module end. The chained
    // calls return a reference to that temporary, which is copied into the case before the
    // statement ends.
    auto base = [] {
        omf::ObjectFile o = moduleStart("w");
        o.segdef(omf::segmentAttributes(1, 2), 8, 2, 1, true).pubdef(1, {{"_Prelude", 0}, {"_Stop", 1}}, true);
        return o;
    };
    // Frame method 5 carries no frame index, so the encoded fixup holds only the target's. The
    // later fixups start as copies of this one.
    omf::Fixup f;
    f.targetIndex = 1;
    f.frameMethod = 5;
    std::vector<Case> cases;
    // recordWithLength is needed here because record() counts the checksum and so never writes
    // length 0 for empty contents.
    cases.push_back({"length 0", base().recordWithLength(0x88, 0, {}), 4, "FATAL: Invalid object record length 0."});
    // The header promises 40 bytes but 5 follow, so the read meets the end of the file.
    cases.push_back({"file ends inside a record", base().recordWithLength(0xA0, 40, {1, 0, 0, 0, 0}), 3,
                     "FATAL: Problem reading file W.OBJ (error = -1)."});
    cases.push_back({"no module end", base(), 3, "FATAL: Problem reading file W.OBJ (error = -1)."});
    cases.push_back({"name past its record", base().record(0x96, {9, 'a', 'b'}).modend(), 4,
                     "FATAL: Object record of type 150 ends inside a field."});
    cases.push_back({"external name past its record", base().record(0x8C, {5, 'a', 'b'}).modend(), 4,
                     "FATAL: Object record of type 140 ends inside a field."});
    cases.push_back({"name index", base().segdef(omf::segmentAttributes(1, 2), 1, 9, 1, true).modend(), 4,
                     "FATAL: Index 9 is outside the name table."});
    cases.push_back({"data segment index", base().ledata(3, 0, {1}, true).modend(), 4,
                     "FATAL: Index 3 is outside the segment table."});
    // Offset 6 plus 3 bytes ends at 9, one past the 8-byte segment.
    cases.push_back({"data past its segment", base().ledata(1, 6, {1, 2, 3}, true).modend(), 4,
                     "FATAL: Data record runs past the end of segment _TEXT."});
    Block deep{1, {'d'}, {}};
    // The innermost block is level 1 and 17 wrappings make 18.
    for (int i = 0; i < 17; ++i) deep = Block{1, {}, {deep}};
    cases.push_back({"iterated data 18 deep", base().lidata(1, 0, {deep}, true).modend(), 4,
                     "FATAL: Bad iterated data record in segment _TEXT."});
    // Segment 1, a four-byte offset 0, repeat 1 and no nested blocks, then a count of 5 with a
    // single data byte behind it.
    cases.push_back({"iterated data cut short", base().record(0xA2, {1, 0, 0, 0, 0, 1, 0, 0, 0, 5, 'a'}).modend(), 4,
                     "FATAL: Bad iterated data record in segment _TEXT."});
    cases.push_back({"fixup before data", base().fixupp({omf::encodeFixup(f)}).modend(), 100,
                     "ERROR: FIXUPP record before any data record."});
    omf::Fixup far = f;
    // The data record below has 8 bytes, so a field at offset 6 has only two left.
    far.dataOffset = 6;
    cases.push_back({"fixup field past the data",
                     base().ledata(1, 0, omf::Bytes(8, 0), true).fixupp({omf::encodeFixup(far)}).modend(), 100,
                     "ERROR: Fixup field at offset 6 runs past the data record."});
    omf::Fixup external = f;
    external.targetMethod = 2;
    external.targetIndex = 7;
    cases.push_back({"external index",
                     base().ledata(1, 0, omf::Bytes(8, 0), true).fixupp({omf::encodeFixup(external)}).modend(), 100,
                     "ERROR: Index 7 is outside the external table."});
    // 0x40000000 is 1073741824, and the 8 bytes of the base segment bring the image to 1073741832.
    // No data record is needed, as the declared length alone exceeds the limit.
    cases.push_back({"image beyond 30-bit offsets",
                     base().segdef(omf::segmentAttributes(1, 2), 0x40000000, 2, 1, true).modend(), 4,
                     "FATAL: Image of 1073741832 bytes is larger than a module image can be."});
    for (const Case& c : cases) {
        Written w = linkModule(c.object);
        EXPECT_EQ(w.result.status, c.status) << c.what;
        // The leading line break ties the match to the start of a console line.
        EXPECT_NE(w.result.console.find("\r\n" + c.message), std::string::npos) << c.what << "\n" << w.result.console;
        EXPECT_TRUE(w.module.empty()) << c.what;
    }
}

TEST(ModuleWriter, AHeaderAreaBeyondItsBufferIsRejected) {
    omf::ObjectFile o = dataModule(4);
    o.modend();
    std::string extra = "DESCRIPTION \"" + std::string(127, 'd') + "\"\r\nSCREENNAME \"" + std::string(71, 's') +
                        "\"\r\nTHREADNAME \"" + std::string(17, 't') + "\"\r\nCOPYRIGHT \"" + std::string(252, 'c') +
                        "\"\r\n";
    Written w = linkModule(o, extra);
    EXPECT_EQ(w.result.status, 42);
    EXPECT_NE(w.result.console.find("\r\nFATAL: The header area needs 784 bytes; at most 766 fit.\r\n"),
              std::string::npos)
        << w.result.console;
    EXPECT_TRUE(w.module.empty());
}
