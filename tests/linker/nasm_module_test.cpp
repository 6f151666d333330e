// Real assembler input: the module of nasm_hello/, assembled by nasm (-f obj)
// and turned into the 386 record forms (HELLO.OBJ is committed beside it).
// The module's images and tables are checked against values worked out by
// hand from the machine code in HELLO.ASM.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "module_helpers.h"

using namespace module_helpers;

namespace {

std::string exampleFile(const std::string& name) {
    std::filesystem::path dir = std::filesystem::path(__FILE__).parent_path() / "nasm_hello";
    std::ifstream in(dir / name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

TEST(NasmModule, TheExampleModuleLinksToHandWorkedImagesAndTables) {
    Scratch dir;
    std::string object = exampleFile("HELLO.OBJ");
    ASSERT_FALSE(object.empty());
    dir.write("HELLO.OBJ", object);
    dir.write("HELLO.DEF", exampleFile("HELLO.DEF"));
    Result r = runLink("hello");
    ASSERT_EQ(r.status, 0) << r.console;
    EXPECT_EQ(r.console, banner() + "Linking HELLO.HLM\r\n    Version: 1.00   (12\\22\\26)\r\n");
    std::string m = dir.read("HELLO.HLM");

    // Header area: 130 + (20 + 2) + 4 + 4 + 5 + 2 + 2 + 32 + 124.
    EXPECT_EQ(u32(m, format::OffCodeImageOffset), 325u);
    EXPECT_EQ(u32(m, format::OffCodeImageLength), 0x17u);  // push, push, call, add, xor, ret, ret
    EXPECT_EQ(u32(m, format::OffDataImageOffset), 348u);
    EXPECT_EQ(u32(m, format::OffDataImageLength), 0x14u);  // 15 bytes of text, 1 byte of alignment, the pointer
    EXPECT_EQ(u32(m, format::OffStartOffset), 0u);         // _Prelude
    EXPECT_EQ(u32(m, format::OffExitOffset), 0x16u);       // _Stop

    // Code: push greeting (data offset 0), push [ScreenHandle] (filled by the
    // loader: 0 here), call OutputToScreen (0 - 4).
    EXPECT_EQ(m.substr(325, 0x17), bytesOf({0x68, 0,    0,    0,    0,    0xFF, 0x35, 0,    0,    0,    0,   0xE8,
                                            0xFC, 0xFF, 0xFF, 0xFF, 0x83, 0xC4, 0x08, 0x31, 0xC0, 0xC3, 0xC3}));
    EXPECT_EQ(m.substr(348, 0x14), std::string("Hello, world\r\n", 14) + std::string(1, '\0') + "\x90" + le32(0));

    // Relocations, newest first: the data pointer at data 0x10, then the
    // push of the text's address at code 1.
    EXPECT_EQ(u32(m, format::OffRelocationOffset), 368u);
    EXPECT_EQ(u32(m, format::OffRelocationCount), 2u);
    EXPECT_EQ(m.substr(368, 8), le32(0x00000010) + le32(0x40000001));
    // Imports, newest first: ScreenHandle (segment-relative at code 7), then
    // OutputToScreen (self-relative at code 0x0C).
    EXPECT_EQ(u32(m, format::OffImportOffset), 376u);
    EXPECT_EQ(u32(m, format::OffImportCount), 2u);
    EXPECT_EQ(m.substr(376, 44),
              "\x0C"
              "ScreenHandle" +
                  le32(1) + le32(0xC0000007) +
                  "\x0E"
                  "OutputToScreen" +
                  le32(1) + le32(0x4000000C));
    EXPECT_EQ(u32(m, format::OffExportOffset), 420u);
    EXPECT_EQ(u32(m, format::OffExportCount), 1u);
    EXPECT_EQ(m.substr(420),
              "\x08"
              "greeting" +
                  le32(0));
    EXPECT_TRUE(dir.exists("HELLO.MAP"));
}
