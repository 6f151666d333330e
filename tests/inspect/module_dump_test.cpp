// Dumps of modules linked by the real linker: the whole text of a module with
// relocation, import, export and auto-load tables, and of one with every
// header record and copied block; the JSON of both read back field by field;
// and a module whose images' zero tail the file does not hold.
#include <gtest/gtest.h>

#include "format/module_format.h"
#include "tests/inspect/fixture.h"
#include "tests/inspect/modules.h"

using namespace inspecttest;

namespace {

// Checks the dump of linked modules against whole expected reports, then reads the JSON form back
// field by field. Each test makes its scratch directory first, has a builder link a module there,
// and passes the bytes to dumpBytes. The expected offsets form a chain in which each part starts
// where the one before it ends, so a change of size in one part moves the later numbers. The last
// test edits the linked bytes to provoke problems. This constant is the extended header as
// reported when its fields are all zero.
const char kEmptyExtendedHeader[] = R"(extended header:
  messageValue1: 0x00000000
  messageFileOffset: 0
  messageFileLength: 0
  messageValue2: 0x00000000
  helpFileOffset: 0
  helpFileLength: 0
  xdcDataOffset: 0
  xdcDataLength: 0
  sharedCodeOffset: 0
  sharedCodeLength: 0
  sharedDataOffset: 0
  sharedDataLength: 0
  sharedRelocationOffset: 0
  sharedRelocationCount: 0
  sharedImportOffset: 0
  sharedImportCount: 0
  sharedExportOffset: 0
  sharedExportCount: 0
  sharedDebugInfoOffset: 0
  sharedDebugRecordCount: 0
  sharedStartOffset: 0
  sharedExitOffset: 0
)";

// The offsets follow from the sizes: code 315 + 12 = 327, data 327 + 8 = 335, one 4-byte
// relocation to 339, 19 bytes of imports to 358, 25 of exports to 383 and 5 of auto-load names to
// 388, the file size. Empty parts such as custom data also stand at 388. In 0x40000006 the clear
// top bit means target data, the next bit means field in code, and the rest is offset 6. In an
// export value the top bit alone marks code, as in 0x80000000.
std::string helloText() {
    return std::string(R"(file: HELLO.HLM
size: 388
kind: module
fixed header:
  signature: "Halvern Loadable Module\x1A"
  formatVersion: 4
  moduleName: "HELLO.HLM"
  codeImageOffset: 315
  codeImageLength: 12
  dataImageOffset: 327
  dataImageLength: 8
  uninitializedDataLength: 0
  customDataOffset: 388
  customDataLength: 0
  autoLoadOffset: 383
  autoLoadCount: 1
  relocationOffset: 335
  relocationCount: 1
  importOffset: 339
  importCount: 1
  exportOffset: 358
  exportCount: 2
  debugInfoOffset: 388
  debugRecordCount: 0
  startOffset: 0
  exitOffset: 11
  checkOffset: 0
  moduleType: 0
  moduleFlags: 0x00000000
variable header:
  description: "Hello test"
  stackSize: 8192
  reserved: 0
  oldThreadName: " LONG"
  screenName: ""
  threadName: ""
version record:
  majorVersion: 1
  minorVersion: 2
  revision: 3
  year: 2026
  month: 12
  day: 22
  shown: 1.02C  (12\22\26)
)") + kEmptyExtendedHeader +
           R"(relocation table: 1 at offset 335
  0: target data, field code, offset 6 (0x40000006)
import table: 1 at offset 339
  ImportedFn: 1 fixup
    self-relative, field code, offset 1 (0x40000001)
export table: 2 at offset 358
  _Prelude: code, offset 0 (0x80000000)
  counter: data, offset 4 (0x00000004)
auto-load table: 1 at offset 383
  CLIB
custom data: offset 388, length 0
debug records: 0 at offset 388
result: consistent
)";
}

TEST(ModuleDump, TablesOfALinkedModuleInFull) {
    ScratchDir dir;
    std::string module = helloModule();
    // Stops before the long text comparison when the layout has changed, since the expected
    // offsets all rest on this size.
    ASSERT_EQ(module.size(), 388u);
    DumpRun run = dumpBytes(module, false, "HELLO.HLM");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.text, helloText());
}

// Empty tables share offset 349, the end of the code, because they take no room. From there
// auto-load runs to 354, custom data to 359, debug records to 396, messages to 516 and help to
// 519. The shared module's parts then follow one another to 593, with its exports at 534 ahead of
// its empty import table at 557, and the 2 bytes of XDC data end the file at 595. Revision 1 is
// shown as the letter A, and the minor version is padded to two digits.
const char kFullText[] = R"(file: FULL.LAN
size: 595
kind: module
fixed header:
  signature: "Halvern Loadable Module\x1A"
  formatVersion: 4
  moduleName: "FULL.LAN"
  codeImageOffset: 346
  codeImageLength: 3
  dataImageOffset: 349
  dataImageLength: 0
  uninitializedDataLength: 0
  customDataOffset: 354
  customDataLength: 5
  autoLoadOffset: 349
  autoLoadCount: 1
  relocationOffset: 349
  relocationCount: 0
  importOffset: 349
  importCount: 0
  exportOffset: 349
  exportCount: 0
  debugInfoOffset: 359
  debugRecordCount: 3
  startOffset: 0
  exitOffset: 1
  checkOffset: 2
  moduleType: 1
  moduleFlags: 0x00000011 (REENTRANT OS_DOMAIN)
variable header:
  description: "Full test"
  stackSize: 16384
  reserved: 0
  oldThreadName: " LONG"
  screenName: "Screen"
  threadName: "Thread"
version record:
  majorVersion: 2
  minorVersion: 5
  revision: 1
  year: 2025
  month: 3
  day: 4
  shown: 2.05A  (03\04\25)
copyright record:
  copyright: "(c) Test"
extended header:
  messageValue1: 0x11223344
  messageFileOffset: 396
  messageFileLength: 120
  messageValue2: 0x55667788
  helpFileOffset: 516
  helpFileLength: 3
  xdcDataOffset: 593
  xdcDataLength: 2
  sharedCodeOffset: 519
  sharedCodeLength: 7
  sharedDataOffset: 526
  sharedDataLength: 4
  sharedRelocationOffset: 530
  sharedRelocationCount: 1
  sharedImportOffset: 557
  sharedImportCount: 0
  sharedExportOffset: 534
  sharedExportCount: 2
  sharedDebugInfoOffset: 557
  sharedDebugRecordCount: 3
  sharedStartOffset: 5
  sharedExitOffset: 6
relocation table: 0 at offset 349
import table: 0 at offset 349
export table: 0 at offset 349
auto-load table: 1 at offset 349
  CLIB
custom data: offset 354, length 5
debug records: 3 at offset 359
  _Check: code, offset 2
  _Stop: code, offset 1
  _Prelude: code, offset 0
messageFile: offset 396, length 120
helpFile: offset 516, length 3
sharedModule:
  sharedCode: offset 519, length 7
  sharedData: offset 526, length 4
  sharedRelocations: offset 530, count 1
  sharedExports: offset 534, count 2
  sharedImports: offset 557, count 0
  sharedDebugRecords: offset 557, count 3
xdcData: offset 593, length 2
result: consistent
)";

TEST(ModuleDump, EveryHeaderRecordAndCopiedBlockInFull) {
    // The scratch directory must exist before the builder runs, because the objects, definition
    // files and linked modules are written to the current directory.
    ScratchDir dir;
    std::string module = fullModule();
    DumpRun run = dumpBytes(module, false, "FULL.LAN");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.text, kFullText);
}

TEST(ModuleDump, JsonCarriesTheSameFields) {
    ScratchDir dir;
    Json hello = parseJson(dumpBytes(helloModule(), false, "HELLO.HLM").json);
    EXPECT_EQ(hello["kind"].text, "module");
    EXPECT_EQ(hello["size"].number, 388);
    // The key must be there with a null value; a missing key would throw.
    EXPECT_EQ(hello["packed"].kind, Json::Null);
    EXPECT_EQ(hello["problems"].items.size(), 0u);
    // Refers into hello, so hello has to stay alive while m is used.
    const Json& m = hello["module"];
    // The parser refuses raw control bytes, so a match shows that 0x1A was written as an escape
    // and read back.
    EXPECT_EQ(m["fixedHeader"]["signature"].text, std::string("Halvern Loadable Module\x1A"));
    EXPECT_EQ(m["fixedHeader"]["codeImageOffset"].number, 315);
    EXPECT_EQ(m["fixedHeader"]["moduleName"].text, "HELLO.HLM");
    EXPECT_EQ(m["variableHeader"]["description"].text, "Hello test");
    EXPECT_EQ(m["version"]["shown"].text, "1.02C  (12\\22\\26)");
    EXPECT_EQ(m["copyright"].kind, Json::Null);
    EXPECT_EQ(m["relocations"]["entries"][0]["target"].text, "data");
    EXPECT_EQ(m["relocations"]["entries"][0]["field"].text, "code");
    EXPECT_EQ(m["relocations"]["entries"][0]["offset"].number, 6);
    const Json& import = m["imports"]["entries"][0];
    EXPECT_EQ(import["name"].text, "ImportedFn");
    EXPECT_EQ(import["fixups"][0]["kind"].text, "self-relative");
    EXPECT_EQ(import["fixups"][0]["offset"].number, 1);
    EXPECT_EQ(m["exports"]["count"].number, 2);
    EXPECT_EQ(m["exports"]["entries"][1]["name"].text, "counter");
    EXPECT_EQ(m["exports"]["entries"][1]["image"].text, "data");
    EXPECT_EQ(m["autoLoad"]["entries"][0].text, "CLIB");
    EXPECT_EQ(m["sharedModule"].kind, Json::Null);

    Json full = parseJson(dumpBytes(fullModule(), false, "FULL.LAN").json);
    const Json& f = full["module"];
    // The JSON gives the flags as a plain number, without the names the text report adds.
    EXPECT_EQ(f["fixedHeader"]["moduleFlags"].number, 0x11);
    EXPECT_EQ(f["copyright"]["copyright"].text, "(c) Test");
    EXPECT_EQ(f["extendedHeader"]["messageValue1"].number, 0x11223344);
    // Debug records come out in the reverse of the order in which the object declares its symbols,
    // so _Prelude, declared first, has index 2.
    EXPECT_EQ(f["debugRecords"]["entries"][2]["name"].text, "_Prelude");
    EXPECT_EQ(f["debugRecords"]["entries"][2]["image"].text, "code");
    EXPECT_EQ(f["customData"]["length"].number, 5);
    EXPECT_EQ(f["blocks"]["helpFile"]["offset"].number, 516);
    EXPECT_EQ(f["blocks"]["xdcData"]["length"].number, 2);
    EXPECT_EQ(f["sharedModule"]["sharedExports"]["count"].number, 2);
    EXPECT_EQ(f["sharedModule"]["sharedCode"]["length"].number, 7);
}

TEST(ModuleDump, ZeroTailOfTheImagesMayBeMissingOnlyWhenNothingFollows) {
    ScratchDir dir;
    std::string module = tailModule();
    // Read from the header instead of being fixed here, so the checks below hold wherever the
    // linker places the code.
    uint32_t codeOffset = format::getU32(reinterpret_cast<const uint8_t*>(module.data()) + format::OffCodeImageOffset);
    ASSERT_EQ(module.size(), codeOffset + 2u);  // the file ends with the code
    DumpRun run = dumpBytes(module);
    EXPECT_EQ(run.status, 0) << run.text;
    // The 16 bytes are the whole data image. Leaving them out earns a note, and the status stays
    // 0.
    EXPECT_NE(run.text.find("\nnote: the last 16 bytes of the images are zeros that the file does not hold\n"),
              std::string::npos);

    // Bytes after the images are a problem; so is a relocation table that
    // stands where the missing zeros belong.
    run = dumpBytes(module + std::string(20, '\0'));
    // Of the 20 added zeros, 16 fill the data image and 4 are left over. The image ends at
    // codeOffset + 2 + 16, hence the 18 below.
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.text.find("problem: the file has 4 bytes after the data image, which ends at " +
                            std::to_string(codeOffset + 18) + "\n"),
              std::string::npos)
        << run.text;
    std::string withTable = module;
    // Overwrites four bytes with four, so nothing else moves. With a relocation counted, something
    // follows the images, and the missing tail is reported as a data image running past the end of
    // the file.
    withTable.replace(82, 4, le32(1));  // relocationCount 1
    run = dumpBytes(withTable);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.text.find("problem: the data image (offset " + std::to_string(codeOffset + 2) +
                            ", length 16) runs past the end of the file"),
              std::string::npos)
        << run.text;
}

}  // namespace
