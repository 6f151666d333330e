// Real compiler and assembler output: C compiled by gcc and clang, converted
// and linked with hlmlinkr, must give after loading exactly the bytes that a
// normal ELF link of the same objects at the same addresses gives (GNU ld
// with a script that puts every section where the module's map says). The
// loading is done here as the loader does it: relocation entries add the
// image bases, import fix-ups add S or S - P. nasm output of the example
// links to the same module as the committed example object.
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "convert/elf_reader.h"
#include "format/module_format.h"
#include "support.h"

using namespace convert_test;

namespace {

// Each construct is here for the kind of reference or section it produces. &table[3] stores an
// address with an addend of 12, names holds addresses of string constants, hook holds a function
// address, and the double constants land in read-only data. The dense switch invites a jump table,
// which is a run of code addresses. helper and shared come from module B and HostCounter from an
// import. Nothing here calls memcpy, but a compiler may emit a call to it to copy struct Pair, so
// it is imported as well.
const char* const kModuleA = R"(
int printf(const char *, ...);
int puts(const char *);
void *memset(void *, int, unsigned);
void *memcpy(void *, const void *, unsigned);
extern int HostCounter;
extern int shared[4];
int helper(int);
static int table[5] = {1, 2, 3, 4, 5};
static int *cursor = &table[3];
int counter;
static char buffer[100];
const char *names[] = {"zero", "one", "two"};
int (*hook)(int) = helper;
static int f0(int x) { return x * 3 + 1; }
double scale(double x) { return x * 1.5 + 0.25; }
struct Pair { int a, b, c[12]; };
static const struct Pair origin = {1, 2, {3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}};
struct Pair copyOrigin(void) { return origin; }
static int f1(int x) { return puts(names[x & 1]); }
int pick(int x, int y) {
    switch (x) {
    case 0: return f0(y); case 1: return f1(y); case 2: return helper(y) + 7; case 3: return shared[y & 3];
    case 4: return table[y % 5] * 9; case 5: return (int)(long)&buffer[y]; case 6: return printf("%d", y);
    case 7: return HostCounter; default: return -1;
    }
}
int main(int argc, char **argv) {
    (void)argv;
    memset(buffer, argc, sizeof buffer);
    counter += *cursor + table[argc & 3];
    HostCounter += 5;
    printf("hello %s %d\n", names[argc % 3], pick(argc, argc + 1));
    return hook(argc) + pick(argc + 3, 2) + (int)scale(argc) + copyOrigin().c[argc & 7];
}
)";

// References run both ways between the modules: A uses helper and shared from here, while this
// source uses main and counter from A. _Prelude and _Stop are the names the linker takes as start
// and exit procedures, and normalLink gives _Prelude to ld as its entry.
const char* const kModuleB = R"(
int main(int, char **);
extern int counter;
int shared[4] = {10, 20, 30, 40};
static int calls;
int *counterAddress = &counter;
int helper(int x) { calls++; return x + shared[x & 3] + *counterAddress; }
int _Prelude(int argc, char **argv) { return main(argc, argv); }
void _Stop(void) { calls = 0; }
)";

// One section of one object as the module linker placed it. start counts from the beginning of the
// code or the data image, whichever the code flag selects, so the base must be added to get an
// address.
struct Placement {
    std::string object, section;
    uint32_t start = 0, length = 0;
    bool code = false;
};

// Per-module segment placement from the map file's module listing.
std::vector<Placement> readMap(const std::string& map) {
    std::vector<Placement> out;
    std::istringstream lines(map);
    std::string line, object;
    bool inSegments = false;
    while (std::getline(lines, line)) {
        // The map has DOS line ends; with the '\r' left on, the comparison with "  Segments:"
        // would fail and no placement would be found.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // The object name runs from column 7 up to the parenthesis. Blanks or an extension that
        // stay on it do no harm, since normalLink cuts the name at the dot.
        if (line.rfind("Module ", 0) == 0) {
            object = line.substr(7, line.find('(') - 7);
            inSegments = false;
        } else if (line == "  Segments:") {
            inSegments = true;
        } else if (inSegments && line.rfind("    ", 0) == 0) {
            // std::hex stays set on the stream, so both start and length are read as hexadecimal.
            Placement p;
            std::istringstream fields(line);
            fields >> p.section >> std::hex >> p.start >> p.length;
            p.object = object;
            // A prefix test, because gcc may put main into .text.startup, which belongs to the
            // code image too.
            p.code = p.section.rfind(".text", 0) == 0;
            out.push_back(p);
        } else {
            // Any other line closes the segment list, so indented lines of later map parts are not
            // taken for placements.
            inSegments = false;
        }
    }
    return out;
}

// load and normalLink must use the same bases, or every address in the two results would differ.
// The gap leaves the code image 0x300000 bytes before it would reach the data.
constexpr uint32_t kCodeBase = 0x100000, kDataBase = 0x400000;
// The addresses given to the imports, shared by load and by ld's --defsym options. They all
// differ, so a fix-up that goes to the wrong import shows up as different bytes.
const std::map<std::string, uint32_t> kImports = {
    {"printf", 0x900010}, {"puts", 0x900020}, {"memset", 0x900030}, {"memcpy", 0x900040}, {"HostCounter", 0x980040}};

// Both images after fixing up, with a count of each kind of fix-up so that a test can tell whether
// that kind occurred at all.
struct Loaded {
    Bytes code, data;
    int relocations = 0, absoluteImports = 0, relativeImports = 0;
};

// Loads a module file's images as the loader does, at kCodeBase and kDataBase.
Loaded load(const Bytes& m) {
    Loaded l;
    uint32_t codeAt = u32(m, format::OffCodeImageOffset), codeLength = u32(m, format::OffCodeImageLength),
             dataAt = u32(m, format::OffDataImageOffset), dataLength = u32(m, format::OffDataImageLength);
    l.code.assign(m.begin() + codeAt, m.begin() + codeAt + codeLength);
    // The data image may be longer than what the file stores of it. The copy stops at the end of
    // the file and the resize fills the rest with zeros.
    l.data.assign(m.begin() + dataAt, m.begin() + std::min<std::size_t>(m.size(), dataAt + dataLength));
    l.data.resize(dataLength);
    // Adds to the little-endian dword already in the image instead of replacing it, which keeps
    // the offset stored there. A data field holding 0x0C that gets the data base becomes 0x40000C,
    // bytes 0C 00 40 00. Sums wrap at 32 bits, which the relative fix-ups rely on.
    auto add = [&](bool inCode, uint32_t offset, uint32_t value) {
        Bytes& image = inCode ? l.code : l.data;
        uint32_t v = u32(image, offset) + value;
        for (int k = 0; k < 4; ++k) image.at(offset + k) = uint8_t(v >> (8 * k));
    };
    uint32_t at = u32(m, format::OffRelocationOffset);
    for (uint32_t i = 0; i < u32(m, format::OffRelocationCount); ++i, at += 4) {
        // Bit 30 tells which image is patched, bit 31 which base is added, and the low 30 bits are
        // the offset. 0xC0000010 adds the code base to the dword at 0x10 of the code image;
        // 0x80000010 does the same in the data image.
        uint32_t e = u32(m, at);
        add(e & 0x40000000, e & 0x3FFFFFFF, (e & 0x80000000) ? kCodeBase : kDataBase);
        ++l.relocations;
    }
    at = u32(m, format::OffImportOffset);
    for (uint32_t i = 0; i < u32(m, format::OffImportCount); ++i) {
        // An import record is a length byte, the name, a 32-bit count and then that many 4-byte
        // entries. Records follow each other without padding, so at must move by exactly these
        // sizes or all later records are misread.
        std::string name(m.begin() + at + 1, m.begin() + at + 1 + m[at]);
        at += 1 + m[at];
        uint32_t count = u32(m, at);
        at += 4;
        EXPECT_TRUE(kImports.count(name)) << name;
        // An unknown name has already failed the test; 0 stands in for its address so that the
        // walk can go on to the remaining records.
        uint32_t s = kImports.count(name) ? kImports.at(name) : 0;
        for (uint32_t k = 0; k < count; ++k, at += 4) {
            uint32_t e = u32(m, at);
            // Bit 30 and the offset mean the same as in a relocation entry, but bit 31 here marks
            // an absolute reference.
            bool inCode = e & 0x40000000;
            uint32_t offset = e & 0x3FFFFFFF;
            if (e & 0x80000000) {
                add(inCode, offset, s);
                ++l.absoluteImports;
            } else {
                // P is the address of the patched field itself. For puts and a field at code
                // offset 0x20 the sum adds 0x900020 - 0x100020 = 0x800000; with -4 in the field,
                // as a call has it, the result is 0x7FFFFC, the distance from the end of the call.
                add(inCode, offset, s - ((inCode ? kCodeBase : kDataBase) + offset));
                ++l.relativeImports;
            }
        }
    }
    return l;
}

// The object with the merge flags of its sections cleared: a normal link
// would merge equal constants of mergeable sections (and move references
// to them), which the module linker does not do.
Bytes withoutMerging(Bytes elf) {
    // In an ELF32 header the section table offset is at 32 and the section count at 48. Each entry
    // is 40 bytes with its flags at 8, and both merge bits lie in the lowest flag byte, so
    // changing one byte per section is enough.
    uint32_t shoff = u32(elf, 32), count = elf.at(48) | elf.at(49) << 8;
    for (uint32_t i = 0; i < count; ++i) elf.at(shoff + 40 * i + 8) &= uint8_t(~0x30);  // SHF_MERGE, SHF_STRINGS
    return elf;
}

// Links the ELF objects with ld at the module's placement; returns each
// placed section's bytes, in placement order.
std::vector<Bytes> normalLink(const Scratch& dir, const std::vector<Placement>& placed) {
    // The script gives each placement an output section of its own at a fixed address, named by
    // its index, so that the bytes can be found again by name after the link.
    std::ostringstream script;
    script << "SECTIONS {\n";
    std::vector<std::string> objects;
    for (std::size_t i = 0; i < placed.size(); ++i) {
        const Placement& p = placed[i];
        // A map name such as A.OBJ leads back to the compiler's a.o and to the a_plain.o that ld
        // reads.
        std::string object = p.object.substr(0, p.object.find('.'));
        for (char& c : object) c = char(std::tolower(c));
        // The switch back to std::dec matters for the next round: the index must print in decimal,
        // because the lookup below builds the name with std::to_string. In hexadecimal, placement
        // 10 would be called .sa and never be found.
        script << "  .s" << i << " 0x" << std::hex << ((p.code ? kCodeBase : kDataBase) + p.start) << std::dec
               << " : { " << object << "_plain.o(" << p.section << ") }\n";
        // An object has several placements but may be given to ld only once, as a second copy
        // would define its symbols twice.
        if (std::find(objects.begin(), objects.end(), object) == objects.end()) {
            objects.push_back(object);
            dir.write(object + "_plain.o", withoutMerging(dir.read(object + ".o")));
        }
    }
    // Sections the map does not list, such as compiler comments, are dropped; otherwise ld would
    // place them by its own rules, possibly among the fixed addresses.
    script << "  /DISCARD/ : { *(*) }\n}\n";
    dir.writeText("link.ld", script.str());
    std::string command = "ld -m elf_i386 -e _Prelude -T link.ld -o normal.elf";
    for (const auto& [name, value] : kImports) command += " --defsym " + name + "=" + std::to_string(value);
    for (const std::string& o : objects) command += " " + o + "_plain.o";
    std::string output;
    EXPECT_EQ(run(dir.dir, command, &output), 0) << output;

    Bytes elf = dir.read("normal.elf");
    std::vector<Bytes> out(placed.size());
    // A failed link was only recorded above, so the function is still running here. Without a full
    // 52-byte ELF header it returns empty entries, which the caller reports as differences.
    if (elf.size() < 52) return out;
    elf[16] = 1;  // read the section table with the relocatable-object reader
    convert::ElfObject object = convert::readElf(elf);
    for (std::size_t i = 0; i < placed.size(); ++i) {
        for (const convert::ElfSection& s : object.sections) {
            if (s.name != ".s" + std::to_string(i)) continue;
            // Type 8 (SHT_NOBITS) has no bytes in the file, only a size. It stands for zeros,
            // which is what load puts at the end of a short data image. A placement for which ld
            // made no section keeps its empty entry and matches only if its length is 0.
            if (s.type == 8)
                out[i] = Bytes(s.size, 0);
            else
                out[i] = Bytes(elf.begin() + s.offset, elf.begin() + s.offset + s.size);
        }
    }
    return out;
}

// Runs the whole chain for one compiler. The ASSERT macros return from this function only, so it
// does its work as the last step of a test.
void compileConvertAndCompare(const std::string& compiler) {
    Scratch dir;
    dir.writeText("a.c", kModuleA);
    dir.writeText("b.c", kModuleB);
    std::string output;
    // -fno-common keeps counter in .bss instead of making it a common symbol, and -fno-builtin
    // keeps the library calls as written, so that they remain references to imports.
    ASSERT_EQ(run(dir.dir, compiler + " -m32 -O2 -ffreestanding -fno-pic -fno-common -fno-builtin -c a.c b.c", &output),
              0)
        << output;
    for (const char* name : {"a", "b"}) {
        Bytes object = converted(dir.read(std::string(name) + ".o"), std::string(name) + ".c");
        ASSERT_FALSE(object.empty());
        dir.write(std::string(name) + ".obj", object);
    }
    // The MAP line is needed for T.MAP, from which the placements are read. The IMPORT names must
    // all be in kImports, or load reports them.
    dir.writeText("T.DEF",
                  "OUTPUT t\r\nINPUT a, b\r\nDESCRIPTION \"converted C\"\r\nVERSION 1,0\r\n"
                  "IMPORT printf puts memset memcpy HostCounter\r\nMAP\r\n");
    ASSERT_EQ(run(dir.dir, std::string(HLMLINKR_PATH) + " t", &output), 0) << output;
    // No diagnostic at all: only the banner and the linking lines.
    EXPECT_EQ(output.find("WARNING"), std::string::npos) << output;
    EXPECT_EQ(output.find("ERROR"), std::string::npos) << output;

    Bytes map = dir.read("T.MAP");
    std::vector<Placement> placed = readMap(std::string(map.begin(), map.end()));
    // Guards against a map that was not understood: with no placements the loop below would
    // compare nothing and the test would pass.
    ASSERT_GE(placed.size(), 5u);
    Loaded loaded = load(dir.read("T.HLM"));
    EXPECT_GT(loaded.relocations, 5);
    EXPECT_GT(loaded.absoluteImports, 0);  // HostCounter
    EXPECT_GT(loaded.relativeImports, 0);  // calls
    std::vector<Bytes> expected = normalLink(dir, placed);
    for (std::size_t i = 0; i < placed.size(); ++i) {
        const Placement& p = placed[i];
        const Bytes& image = p.code ? loaded.code : loaded.data;
        // Must stop the test, not just record a failure, because the next line builds iterators
        // from these values.
        ASSERT_LE(p.start + p.length, image.size()) << p.section;
        Bytes got(image.begin() + p.start, image.begin() + p.start + p.length);
        EXPECT_EQ(got, expected[i]) << compiler << ": " << p.object << " " << p.section;
    }
}

}  // namespace

TEST(ConvertedLink, GccObjectsLinkToTheBytesOfANormalLink) {
    if (!haveTool("gcc") || !haveTool("ld")) GTEST_SKIP() << "gcc or ld missing";
    compileConvertAndCompare("gcc");
}

TEST(ConvertedLink, ClangObjectsLinkToTheBytesOfANormalLink) {
    if (!haveTool("clang") || !haveTool("ld")) GTEST_SKIP() << "clang or ld missing";
    compileConvertAndCompare("clang");
}

TEST(ConvertedLink, NasmExampleLinksToTheSameModuleAsTheCommittedObject) {
    if (!haveTool("nasm")) GTEST_SKIP() << "nasm missing (scripts/setup.sh installs it)";
    std::string output;
    // Two directories, because both links use the same file names. The names have to agree, since
    // the maps are compared as well. The local name converted hides the helper function of that
    // name here.
    Scratch converted, committed;
    std::string examples = NASM_HELLO_DIR "/";
    ASSERT_EQ(
        run(converted.dir,
            "cp '" + examples + "HELLO.ASM' '" + examples + "HELLO.DEF' . && nasm -f obj -o nasm.obj HELLO.ASM && '" +
                OMFCONV_PATH + "' nasm.obj HELLO.OBJ && '" + HLMLINKR_PATH + "' hello",
            &output),
        0)
        << output;
    ASSERT_EQ(
        run(committed.dir,
            "cp '" + examples + "HELLO.OBJ' '" + examples + "HELLO.DEF' . && '" + HLMLINKR_PATH + "' hello", &output),
        0)
        << output;
    EXPECT_EQ(converted.read("HELLO.HLM"), committed.read("HELLO.HLM"));
    EXPECT_EQ(converted.read("HELLO.MAP"), committed.read("HELLO.MAP"));

    // With debug information (line numbers, debug comments) the module is the same.
    ASSERT_EQ(run(converted.dir,
                  "nasm -f obj -g -o debug.obj HELLO.ASM && '" + std::string(OMFCONV_PATH) +
                      "' debug.obj HELLO.OBJ && '" + HLMLINKR_PATH + "' hello",
                  &output),
              0)
        << output;
    // The second link has replaced the HELLO.HLM compared above. Only the module is compared this
    // time, not the map.
    EXPECT_EQ(converted.read("HELLO.HLM"), committed.read("HELLO.HLM"));
}

// Where gcc makes position-independent code by default (as Debian's does),
// its output without -fno-pic is refused with that advice; with -fno-pic the
// same source converts.
TEST(ConvertedLink, PositionIndependentCodeIsRefusedWithAdvice) {
    if (!haveTool("gcc")) GTEST_SKIP() << "gcc missing";
    Scratch dir;
    // The static counter is what matters: with -fpic, i386 code reaches it through the global
    // offset table, so the object names _GLOBAL_OFFSET_TABLE_.
    dir.writeText("p.c",
                  "static int counter;\nint printf(const char *, ...);\n"
                  "int main(void) { return printf(\"%d\\n\", ++counter); }\n");
    std::string output;
    ASSERT_EQ(run(dir.dir,
                  "gcc -m32 -O2 -ffreestanding -fpic -c p.c -o pic.o && gcc -m32 -O2 -ffreestanding "
                  "-fno-pic -c p.c -o plain.o",
                  &output),
              0)
        << output;
    EXPECT_EQ(run(dir.dir, "'" OMFCONV_PATH "' pic.o PIC.OBJ", &output), 1);
    EXPECT_EQ(output,
              "omfconv: pic.o: position-independent code (it uses _GLOBAL_OFFSET_TABLE_) cannot be linked "
              "into a module; compile with -fno-pic\n");
    // A refusal must not leave an output file that a later link could pick up.
    EXPECT_FALSE(std::filesystem::exists(dir.dir / "PIC.OBJ"));
    EXPECT_EQ(run(dir.dir, "'" OMFCONV_PATH "' plain.o PLAIN.OBJ", &output), 0) << output;
}

TEST(ConvertedLink, CWithTheNasmStartupObjectLinksClean) {
    if (!haveTool("gcc") || !haveTool("nasm")) GTEST_SKIP() << "gcc or nasm missing";
    Scratch dir;
    // atexit is missing from the IMPORT line below, so it has to come from the startup object.
    // Passing bye also puts a function address into the code.
    dir.writeText(
        "m.c",
        "int puts(const char *);\nint atexit(void (*)(void));\nstatic void bye(void) { puts(\"bye\"); }\n"
        "int main(int argc, char **argv) { (void)argv; atexit(bye); return puts(\"hi\") < 0 || argc < 0; }\n");
    std::string output;
    ASSERT_EQ(
        run(dir.dir,
            "gcc -m32 -O2 -ffreestanding -fno-pic -fno-common -c m.c && cp '" RUNTIME_DIR
            "/PRELUDE.ASM' . && nasm -f obj -o p.o PRELUDE.ASM && '" OMFCONV_PATH "' m.o M.OBJ && '" OMFCONV_PATH
            "' p.o PRELUDE.OBJ && printf 'OUTPUT m\\r\\nINPUT m, prelude\\r\\nDESCRIPTION \"m\"\\r\\nVERSION 1,0\\r\\n"
            "IMPORT puts\\r\\nMAP\\r\\n' > M.DEF && '" HLMLINKR_PATH "' m",
            &output),
        0)
        << output;
    EXPECT_EQ(output.find("WARNING"), std::string::npos) << output;
    Bytes map = dir.read("M.MAP");
    std::string text(map.begin(), map.end());
    EXPECT_NE(text.find("Start procedure: _Prelude"), std::string::npos);
    EXPECT_NE(text.find("Exit procedure: _Stop"), std::string::npos);
    // No reference link is made here. Loading checks that the imports are known names and that the
    // fix-ups lie inside the images.
    Loaded loaded = load(dir.read("M.HLM"));
    EXPECT_GT(loaded.relativeImports, 0);
}

// What gcc and nasm really write where the module would fail later: the
// stack protector's and the profiler's helpers and a 16-bit nasm segment are
// refused with the fix, a nasm code segment with the class "code" converts
// with a warning; 64-bit division, which the kit's runtime provides, converts.
TEST(ConvertedLink, ToolOutputThatWouldFailLaterIsCaughtWithTheFix) {
    if (!haveTool("gcc") || !haveTool("nasm")) GTEST_SKIP() << "gcc or nasm missing";
    Scratch dir;
    // The local array gives the stack protector something to guard. On i386 gcc does the 64-bit /
    // and % through helper calls such as __udivdi3, which the plain.o case expects to pass without
    // a message.
    dir.writeText("f.c",
                  "int g(int);\nint f(int x) { char b[64]; b[x & 63] = 1; return g(b[3]); }\n"
                  "unsigned long long d(unsigned long long a, unsigned long long b) { return a / b + a % 7; }\n");
    // Without use32, nasm's obj format makes the segment 16-bit.
    dir.writeText("narrow.asm", "segment _TEXT class=CODE\nglobal f\nf: ret\n");
    dir.writeText("class.asm", "segment _TEXT use32 class=code\nglobal f\nf: ret\n");
    std::string output;
    const char* cflags = "gcc -m32 -O2 -ffreestanding -fno-pic -c f.c";
    ASSERT_EQ(run(dir.dir,
                  std::string(cflags) + " -fstack-protector-all -o sp.o && " + cflags + " -pg -o pg.o && " + cflags +
                      " -fno-stack-protector -o plain.o && nasm -f obj narrow.asm && nasm -f obj class.asm",
                  &output),
              0)
        << output;
    // An output that starts with ':' is compared only from ": segment" on; the others must match
    // the whole text.
    struct Case {
        const char* input;
        int status;
        const char* output;
    } cases[] = {
        {"sp.o", 1,
         "omfconv: sp.o: __stack_chk_fail is a compiler helper that nothing in the kit defines (the stack "
         "protector's check; compile with -fno-stack-protector)\n"},
        {"pg.o", 1,
         "omfconv: pg.o: mcount is a compiler helper that nothing in the kit defines (profiling code; "
         "compile without -pg)\n"},
        // (the record's offset depends on the length of nasm's version comment)
        {"narrow.obj", 1,
         ": segment _TEXT is a 16-bit segment, and modules are 32-bit only; add use32 to its segment "
         "line\n"},
        {"class.obj", 0,
         "omfconv: class.obj: warning: segment _TEXT looks like code but its class is code, so the "
         "linker puts it in the data image; add class=CODE to its segment line\n"},
        {"plain.o", 0, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(run(dir.dir, std::string("'" OMFCONV_PATH "' ") + c.input + " OUT.OBJ", &output), c.status)
            << c.input;
        if (c.output[0] == ':')
            EXPECT_EQ(output.substr(output.find(": segment")), c.output) << output;
        else
            EXPECT_EQ(output, c.output);
        // The file must exist exactly when the conversion succeeded. It is removed after each
        // case, or a later refusal would find the file of an earlier success.
        EXPECT_EQ(dir.exists("OUT.OBJ"), c.status == 0) << c.input;
        std::filesystem::remove(dir.dir / "OUT.OBJ");
    }
}
