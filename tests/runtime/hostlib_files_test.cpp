// The files the build writes from the host library's table agree with it:
// each import list holds exactly its library's names (CR LF, indented), each
// header holds the declarations of its rows and no other header does, and
// the bindings name every row with its target and nothing else; the
// bindings link against the 32-bit C library. The generator refuses a
// damaged table with the line it is about.
#include <gtest/gtest.h>

#include <map>
#include <regex>

#include "runtime_files.h"
#include "tests/support/scratch.h"

using namespace runtime_test;

namespace {

// One group of tests reads the table again and compares it with the files already built from it;
// the other runs the generator on small or damaged tables. The first group derives its
// expectations from the rows, in their order. Tests that write files make a ScratchDir first and
// then use relative names. A library left out of the list below would go unchecked by the import
// list test.
const char* const kLibraries[] = {"CORELIB", "NUMERIX", "BERKNET", "TRANZ", "SERIO", "DIRSVC", "SCRKIT"};

// Names are compared as sequences, so their order and repetitions count too. The raw bytes are
// then walked to check line endings and indentation.
TEST(HostLibraryFiles, ImportListsHoldExactlyTheirLibrarysNames) {
    std::vector<TableEntry> table = readTable(TABLE_PATH);
    for (const char* library : kLibraries) {
        std::string text = readFile(std::string(RUNTIME_DIR) + "/" + library + ".IMP");
        std::vector<std::string> expected;
        for (const TableEntry& e : table)
            if (e.library == library) expected.push_back(e.name);
        // Without this, a misspelled library would expect no names and agree with an empty import
        // list.
        EXPECT_FALSE(expected.empty()) << library << " has no names";
        EXPECT_EQ(importNames(text), expected) << library;
        // A shorter text would make size() - 2 wrap around and substr throw.
        ASSERT_GE(text.size(), 2u);
        EXPECT_EQ(text.substr(text.size() - 2), "\r\n") << library;
        std::size_t line = 0;
        for (std::size_t at = 0; at < text.size(); at = text.find('\n', at) + 1, ++line) {
            EXPECT_TRUE(text[at] == '#' || text[at] == ' ') << library << " line " << line;
            std::size_t end = text.find('\n', at);
            // Has to stop the test: the loop would add 1 to npos, get 0 and start over from the
            // first line without end.
            ASSERT_NE(end, std::string::npos);
            EXPECT_EQ(text[end - 1], '\r') << library << " line " << line;
        }
    }
}

TEST(HostLibraryFiles, EachHeaderDeclaresItsRowsAndNoOtherHeaderDoes) {
    std::vector<TableEntry> table = readTable(TABLE_PATH);
    std::map<std::string, std::string> headers;
    for (const TableEntry& e : table)
        if (!headers.count(e.header)) headers[e.header] = readFile(std::string(INCLUDE_DIR) + "/" + e.header);
    for (const TableEntry& e : table) {
        for (const auto& [name, text] : headers) {
            // The surrounding line feeds require the declaration to be a whole line, so one that
            // is only part of a longer line does not count.
            bool declared = text.find("\n" + e.declaration + "\n") != std::string::npos;
            EXPECT_EQ(declared, name == e.header) << e.name << " in " << name;
        }
    }
    for (const auto& [name, text] : headers) EXPECT_EQ(text.find("@DECLARATIONS@"), std::string::npos) << name;
}

TEST(HostLibraryFiles, BindingsNameEveryRowWithItsTarget) {
    std::vector<TableEntry> table = readTable(TABLE_PATH);
    std::string text = readFile(std::string(RUNTIME_DIR) + "/hostlib_bindings.c");
    EXPECT_EQ(text.find("#include <"), std::string::npos) << "the bindings include a library header";

    // extern ... hlm_sym_N ... __asm__("target");  and  {"LIB", "name", address},
    std::map<std::string, std::pair<std::string, std::string>> targets;  // symbol -> (target, kind)
    // Group 1 tells a function from data, group 2 is the symbol and group 4 the target. For
    // example, extern void hlm_sym_0(void) __asm__("puts"); records hlm_sym_0 with puts and func.
    std::regex declaration(R"re(extern (void|char) (hlm_sym_\d+)(\(void\))? __asm__\("([^"]+)"\);)re");
    for (std::sregex_iterator m(text.begin(), text.end(), declaration), end; m != end; ++m)
        targets[(*m)[2]] = {(*m)[4], (*m)[1] == "void" ? "func" : "data"};
    std::regex row(R"re(\{"([A-Z]+)", "([^"]+)", (?:\(void \*\)|&)(hlm_sym_\d+)\},)re");
    std::vector<TableEntry> bound;
    for (std::sregex_iterator m(text.begin(), text.end(), row), end; m != end; ++m) {
        auto target = targets.find((*m)[3]);
        ASSERT_NE(target, targets.end()) << (*m)[2];
        std::string name = (*m)[2];
        // hlmrun's own functions carry a prefix: the name sscanf bound to hlmrun_sscanf counts as
        // hlmrun, and bound to plain sscanf as host.
        bool own = target->second.first == "hlmrun_" + name;
        EXPECT_TRUE(own || target->second.first == name) << name << " bound to " << target->second.first;
        // The header and the declaration stay empty, as the patterns do not capture them and the
        // loop below does not compare them.
        bound.push_back({(*m)[1], name, target->second.second, "", own ? "hlmrun" : "host", ""});
    }
    // Must hold before the loop indexes both lists with one counter; it also catches rows the
    // patterns did not match.
    ASSERT_EQ(bound.size(), table.size());
    for (std::size_t i = 0; i < table.size(); ++i) {
        EXPECT_EQ(bound[i].library, table[i].library) << table[i].name;
        EXPECT_EQ(bound[i].name, table[i].name);
        EXPECT_EQ(bound[i].kind, table[i].kind) << table[i].name;
        EXPECT_EQ(bound[i].binding, table[i].binding) << table[i].name;
    }
    EXPECT_NE(text.find("hlm_host_symbol_count = " + std::to_string(table.size()) + ";"), std::string::npos);
}

// The bindings and hlmrun's own host functions compiled as hlmrun compiles
// them and linked with the 32-bit C library (position-independent and not):
// every target exists, and the table reaches the program whole.
TEST(HostLibraryFiles, BindingsLinkAgainstTheHostLibrary) {
    testsupport::ScratchDir scratch;
    // The program prints the number of symbols, of libraries and of null addresses, then the last
    // row's name, which shows that the table is readable to its end.
    writeFile("main.c",
              "#include <stdio.h>\n"
              "#include \"hostlib.h\"\n"
              "int main(void) {\n"
              "    unsigned missing = 0;\n"
              "    for (unsigned i = 0; i < hlm_host_symbol_count; ++i) missing += hlm_host_symbols[i].address == 0;\n"
              "    printf(\"%u %u %u %s\\n\", hlm_host_symbol_count, hlm_host_library_count, missing,\n"
              "           hlm_host_symbols[hlm_host_symbol_count - 1].name);\n"
              "    return 0;\n"
              "}\n");
    std::vector<TableEntry> table = readTable(TABLE_PATH);
    // 7 is the number of libraries and 0 the null addresses allowed, so a new library changes this
    // line as well as kLibraries.
    std::string expected = std::to_string(table.size()) + " 7 0 " + table.back().name + "\n";
    for (const char* pie : {"-pie", "-no-pie"}) {
        std::vector<std::string> words = {
            GCC_PATH,  "-m32",    "-O1", "-std=gnu11",         "-Wall",
            "-Wextra", "-Werror", pie,   "-I" HOSTLIB_INCLUDE, std::string(RUNTIME_DIR) + "/hostlib_bindings.c"};
        for (const char* source : {HOSTLIB_C_SOURCES}) words.push_back(source);
        for (const char* word : {"main.c", "-lm", "-o", "bound"}) words.push_back(word);
        std::string output;
        // A target that neither the C library nor hlmrun's sources define fails here as an
        // unresolved symbol.
        ASSERT_EQ(run(words, output), 0) << pie << "\n" << output;
        ASSERT_EQ(run({"./bound"}, output), 0) << output;
        EXPECT_EQ(output, expected) << pie;
    }
}

struct BadTable {
    const char* what;
    const char* row;      // replaces the table's first row
    const char* message;  // expected in the generator's message, after "hostlib.tsv:<line>: "
};

// Every check of the generator: the table's first row is replaced by a
// damaged one, and the run fails naming that line.
TEST(HostLibraryGenerator, RefusesADamagedTableNamingTheLine) {
    // Each row is damaged in one respect, so the expected message belongs to one check. The puts
    // row is correct by itself and fails only because the table has puts again further down.
    const BadTable cases[] = {
        {"five columns", "CORELIB\tprintf\tfunc\tstdio.h\thost", "expected 6 tab-separated columns, found 5"},
        {"an empty column", "CORELIB\tprintf\tfunc\t\thost\tint printf(const char *format, ...);", "empty column"},
        {"an unknown library", "CORELIBS\tprintf\tfunc\tstdio.h\thost\tint printf(const char *format, ...);",
         "unknown library CORELIBS"},
        {"a bad kind", "CORELIB\tprintf\tfunction\tstdio.h\thost\tint printf(const char *format, ...);",
         "kind function is neither func nor data"},
        {"a bad binding", "CORELIB\tprintf\tfunc\tstdio.h\tglibc\tint printf(const char *format, ...);",
         "binding glibc is neither host nor hlmrun"},
        {"a name that is no identifier", "CORELIB\tprint-f\tfunc\tstdio.h\thost\tint print-f(void);",
         "the name print-f is not a C identifier"},
        {"a declaration of another name", "CORELIB\tprintf\tfunc\tstdio.h\thost\tint puts(const char *text);",
         "the declaration does not name printf"},
        {"a name listed twice", "CORELIB\tputs\tfunc\tstdio.h\thost\tint puts(const char *text);",
         "the name puts is listed twice"},
        {"a header without template", "CORELIB\tprintf\tfunc\tstdio2.h\thost\tint printf(const char *format, ...);",
         "no template for the header stdio2.h"},
    };
    std::string table = readFile(TABLE_PATH);
    std::size_t first = 0;
    int line = 1;
    while (table[first] == '#' || table[first] == '\n') {
        first = table.find('\n', first) + 1;
        ++line;
    }
    std::size_t firstEnd = table.find('\n', first);
    std::size_t putsRow = table.find("\nCORELIB\tputs\t");
    ASSERT_NE(putsRow, std::string::npos);
    int putsLine = 1;
    // putsRow is the line feed before the row, so counting up to and including it gives the row's
    // own number: with 9 line feeds, 1 + 9 = 10.
    for (std::size_t i = 0; i <= putsRow; ++i) putsLine += table[i] == '\n';

    testsupport::ScratchDir scratch;
    for (const BadTable& c : cases) {
        SCOPED_TRACE(c.what);
        // The rest begins at the old row's line feed, so the line count is unchanged and putsLine
        // still holds.
        writeFile("hostlib.tsv", table.substr(0, first) + c.row + table.substr(firstEnd));
        std::string output;
        // The arguments are the table, the output directories, the template directory and the
        // headers; stdio2.h is not among them.
        EXPECT_EQ(run({HOSTLIBGEN_PATH,
                       "hostlib.tsv",
                       "out",
                       "out/include",
                       TEMPLATE_DIR,
                       "stdio.h",
                       "string.h",
                       "stdlib.h",
                       "ctype.h",
                       "time.h",
                       "errno.h",
                       "math.h",
                       "assert.h",
                       "setjmp.h",
                       "berknet.h",
                       "halvern/corelib.h",
                       "halvern/tranz.h",
                       "halvern/serio.h",
                       "halvern/dirsvc.h",
                       "halvern/scrkit.h"},
                      output),
                  1);
        // A duplicate is reported at its second appearance.
        int at = std::string(c.message).find("twice") != std::string::npos ? putsLine : line;
        EXPECT_EQ(output, "hostlibgen: hostlib.tsv:" + std::to_string(at) + ": " + c.message + "\n");
        // The cases share one directory, so nothing may have been written by an earlier case
        // either.
        EXPECT_FALSE(std::filesystem::exists("out/CORELIB.IMP")) << "written from a refused table";
    }
}

// A template without the marker, for a header the table declares names in,
// is refused rather than written without them.
TEST(HostLibraryGenerator, RefusesATemplateWithoutItsMarker) {
    testsupport::ScratchDir scratch;
    writeFile("hostlib.tsv", "# one row\nCORELIB\tputs\tfunc\tstdio.h\thost\tint puts(const char *text);\n");
    std::filesystem::create_directory("templates");
    writeFile("templates/stdio.h.in", "/* no marker */\n");
    std::string output;
    EXPECT_EQ(run({HOSTLIBGEN_PATH, "hostlib.tsv", "out", "out/include", "templates", "stdio.h"}, output), 1);
    EXPECT_EQ(output, "hostlibgen: templates/stdio.h.in: the table declares names here, but no @DECLARATIONS@ line\n");

    // Only the template changes before the second run, so its success shows that the missing
    // marker alone caused the refusal.
    writeFile("templates/stdio.h.in", "/* top */\n@DECLARATIONS@\n/* end */\n");
    EXPECT_EQ(run({HOSTLIBGEN_PATH, "hostlib.tsv", "out", "out/include", "templates", "stdio.h"}, output), 0) << output;
    EXPECT_EQ(readFile("out/include/stdio.h"), "/* top */\nint puts(const char *text);\n/* end */\n");
    // The name follows two comment lines, indented by one space and ended by CR LF like them.
    EXPECT_EQ(readFile("out/CORELIB.IMP"),
              "# CORELIB.IMP: the names the library exports, one per indented line.\r\n"
              "# Written by the build from runtime/hostlib.tsv; edit the table, not this file.\r\n"
              " puts\r\n");
}

}  // namespace
