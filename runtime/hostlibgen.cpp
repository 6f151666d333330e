// hostlibgen: writes the host library's derived files from its one table,
// runtime/hostlib.tsv, at build time:
//
//   <runtime>/<LIB>.IMP          the import list of each library, one name
//                                per indented line, CR LF line ends, as the
//                                linker's list files want them;
//   <include>/<header>           each kit header, from its template
//                                <templates>/<header>.in, the table's
//                                declarations of that header put in place of
//                                the template's "@DECLARATIONS@" line;
//   <runtime>/hostlib_bindings.c hlmrun's table of every name and the host
//                                symbol it binds to (C for gcc -m32, no libc
//                                header needed).
//
// usage: hostlibgen TABLE RUNTIME_DIR INCLUDE_DIR TEMPLATE_DIR HEADER...
// Each HEADER is a path relative to TEMPLATE_DIR without ".in"; a table row
// naming a header that is not among them is an error, and so is a template
// with declarations but no marker line. Errors: "hostlibgen: <what>" on
// stderr, exit 1.
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "dos/dos.h"

namespace {

struct GenError {
    std::string what;
};

// The libraries the import lists exist for, in the order the lists and the
// bindings name them.
const char* const kLibraries[] = {"CORELIB", "NUMERIX", "BERKNET", "TRANZ", "SERIO", "DIRSVC", "SCRKIT"};

const char kMarker[] = "@DECLARATIONS@";

struct Entry {
    std::string library, name, kind, header, binding, declaration;
    int line = 0;
};

std::string readWhole(const std::string& path) {
    int error = 0;
    dos::File file = dos::openForRead(path, error);
    if (!file.isOpen()) throw GenError{path + ": cannot open (error " + std::to_string(error) + ")"};
    std::string text;
    char buffer[8192];
    for (;;) {
        long got = file.read(buffer, sizeof buffer);
        if (got < 0) throw GenError{path + ": cannot read (error " + std::to_string(file.lastError()) + ")"};
        if (got == 0) break;
        text.append(buffer, std::size_t(got));
    }
    return text;
}

// Creates the directories above `path` that do not exist yet.
void makeParents(const std::string& path) {
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        std::string dir = path.substr(0, slash);
        if (!dos::isDirectory(dir) && dos::makeDirectory(dir) != 0 && !dos::isDirectory(dir))
            throw GenError{dir + ": cannot create the directory"};
    }
}

// Writes `text` under a temporary name beside `path` and renames it into
// place, so a failed run never leaves a half-written file that looks current.
void writeWhole(const std::string& path, const std::string& text) {
    makeParents(path);
    int error = 0;
    std::string temporary;
    dos::File file = dos::createTemporaryFor(path, temporary, error);
    if (!file.isOpen()) throw GenError{path + ": cannot create (error " + std::to_string(error) + ")"};
    int writeError = file.write(text.data(), text.size()) < 0 ? file.lastError() : 0;
    int closeError = file.close();
    if (!writeError) writeError = closeError;
    if (!writeError) writeError = dos::replaceWithTemporary(temporary, path);
    if (writeError) {
        dos::deleteFile(temporary);
        throw GenError{path + ": cannot write (error " + std::to_string(writeError) + ")"};
    }
}

bool isIdentifier(const std::string& text) {
    if (text.empty() || (text[0] >= '0' && text[0] <= '9')) return false;
    for (char c : text)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
    return true;
}

bool isLibrary(const std::string& name) {
    for (const char* library : kLibraries)
        if (name == library) return true;
    return false;
}

// Reads the table: '#' lines and empty lines are skipped, every other line
// holds exactly six tab-separated, non-empty columns.
std::vector<Entry> readTable(const std::string& path) {
    std::string text = readWhole(path);
    std::vector<Entry> entries;
    std::set<std::string> names;
    int lineNumber = 0;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        at = end + 1;
        ++lineNumber;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        auto fail = [&](const std::string& what) {
            throw GenError{path + ":" + std::to_string(lineNumber) + ": " + what};
        };
        std::vector<std::string> columns;
        for (std::size_t from = 0;;) {
            std::size_t tab = line.find('\t', from);
            columns.push_back(line.substr(from, tab == std::string::npos ? std::string::npos : tab - from));
            if (tab == std::string::npos) break;
            from = tab + 1;
        }
        if (columns.size() != 6) fail("expected 6 tab-separated columns, found " + std::to_string(columns.size()));
        for (const std::string& column : columns)
            if (column.empty()) fail("empty column");
        Entry e{columns[0], columns[1], columns[2], columns[3], columns[4], columns[5], lineNumber};
        if (!isLibrary(e.library)) fail("unknown library " + e.library);
        if (!isIdentifier(e.name)) fail("the name " + e.name + " is not a C identifier");
        if (e.kind != "func" && e.kind != "data") fail("kind " + e.kind + " is neither func nor data");
        if (e.binding != "host" && e.binding != "hlmrun") fail("binding " + e.binding + " is neither host nor hlmrun");
        if (e.declaration.find(e.name) == std::string::npos) fail("the declaration does not name " + e.name);
        if (!names.insert(e.name).second) fail("the name " + e.name + " is listed twice");
        entries.push_back(e);
    }
    return entries;
}

std::string importList(const char* library, const std::vector<Entry>& entries) {
    std::string text = std::string("# ") + library +
                       ".IMP: the names the library exports, one per indented line.\r\n"
                       "# Written by the build from runtime/hostlib.tsv; edit the table, not this file.\r\n";
    for (const Entry& e : entries)
        if (e.library == library) text += " " + e.name + "\r\n";
    return text;
}

std::string header(const std::string& templatePath, const std::string& headerName, const std::vector<Entry>& entries) {
    std::string text = readWhole(templatePath);
    std::string declarations;
    for (const Entry& e : entries)
        if (e.header == headerName) declarations += e.declaration + "\n";
    std::size_t marker = text.find(kMarker);
    if (marker == std::string::npos) {
        if (!declarations.empty())
            throw GenError{templatePath + ": the table declares names here, but no " + kMarker + " line"};
        return text;
    }
    std::size_t lineEnd = text.find('\n', marker);
    lineEnd = lineEnd == std::string::npos ? text.size() : lineEnd + 1;
    if (declarations.empty()) declarations = "\n";
    return text.substr(0, marker) + declarations + text.substr(lineEnd);
}

std::string bindings(const std::vector<Entry>& entries) {
    std::string text =
        "/* hlmrun's bindings of the host library, written by the build from\n"
        " * runtime/hostlib.tsv: each imported name and the address it binds to,\n"
        " * the 32-bit C library's symbol of that name or hlmrun's own\n"
        " * hlmrun_<name>. The targets are declared by assembler name only, so no\n"
        " * library header is needed. */\n"
        "#include \"hostlib.h\"\n\n";
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const Entry& e = entries[i];
        std::string target = e.binding == "host" ? e.name : "hlmrun_" + e.name;
        std::string symbol = "hlm_sym_" + std::to_string(i);
        if (e.kind == "func")
            text += "extern void " + symbol + "(void) __asm__(\"" + target + "\");\n";
        else
            text += "extern char " + symbol + " __asm__(\"" + target + "\");\n";
    }
    text += "\nconst struct hlm_host_symbol hlm_host_symbols[] = {\n";
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const Entry& e = entries[i];
        std::string symbol = "hlm_sym_" + std::to_string(i);
        std::string address = e.kind == "func" ? "(void *)" + symbol : "&" + symbol;
        text += "    {\"" + e.library + "\", \"" + e.name + "\", " + address + "},\n";
    }
    text += "};\nconst unsigned hlm_host_symbol_count = " + std::to_string(entries.size()) + ";\n\n";
    text += "const char *const hlm_host_libraries[] = {";
    std::size_t count = 0;
    for (const char* library : kLibraries) {
        text += std::string(count ? ", " : "") + "\"" + library + "\"";
        ++count;
    }
    text += "};\nconst unsigned hlm_host_library_count = " + std::to_string(count) + ";\n";
    return text;
}

void run(int argc, char** argv) {
    if (argc < 5) throw GenError{"usage: hostlibgen TABLE RUNTIME_DIR INCLUDE_DIR TEMPLATE_DIR HEADER..."};
    std::string runtimeDir = argv[2], includeDir = argv[3], templateDir = argv[4];
    std::vector<Entry> entries = readTable(argv[1]);

    std::set<std::string> headers;
    for (int i = 5; i < argc; ++i) headers.insert(argv[i]);
    for (const Entry& e : entries)
        if (!headers.count(e.header))
            throw GenError{std::string(argv[1]) + ":" + std::to_string(e.line) + ": no template for the header " +
                           e.header};

    for (const char* library : kLibraries)
        writeWhole(runtimeDir + "/" + library + ".IMP", importList(library, entries));
    for (const std::string& name : headers)
        writeWhole(includeDir + "/" + name, header(templateDir + "/" + name + ".in", name, entries));
    writeWhole(runtimeDir + "/hostlib_bindings.c", bindings(entries));
}

}  // namespace

int main(int argc, char** argv) {
    try {
        run(argc, argv);
    } catch (const GenError& error) {
        std::fprintf(stderr, "hostlibgen: %s\n", error.what.c_str());
        return 1;
    }
    return 0;
}
