// hlmdump's core: what a module file or a packed file holds, read and checked
// without trusting any of its numbers, and the text and JSON writers that show
// it. A reader fills a Dump (named header fields, table entries, problems);
// the writers only read that record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dos/console.h"

namespace inspect {

// A header field as shown: a number (decimal in the text), a hex number
// (flags and opaque values), or a text.
struct Value {
    enum Kind { Number, Hex, Text } kind = Number;
    uint64_t number = 0;
    std::string text;
};
struct NamedValue {
    std::string name;  // the field's name in the module format
    Value value;
};
// A record of the header area (or a packed header): its fields in file order.
// A record the file ends inside holds the fields read before the end.
struct Section {
    std::string name;  // "fixedHeader", "variableHeader", ...
    std::vector<NamedValue> fields;
    void number(std::string field, uint64_t value) { fields.push_back({std::move(field), {Value::Number, value, {}}}); }
    void hex(std::string field, uint64_t value) { fields.push_back({std::move(field), {Value::Hex, value, {}}}); }
    void text(std::string field, std::string value) {
        fields.push_back({std::move(field), {Value::Text, 0, std::move(value)}});
    }
};

struct RelocationDump {
    uint32_t raw = 0;
    bool targetInCode = false, fieldInCode = false;
    uint32_t offset = 0;
};
struct FixupDump {
    uint32_t raw = 0;
    bool segmentRelative = false, fieldInCode = false;
    uint32_t offset = 0;
};
struct ImportDump {
    std::string name;
    uint32_t fixupCount = 0;        // as the entry gives it
    std::vector<FixupDump> fixups;  // those the file holds
};
struct ExportDump {
    std::string name;
    uint32_t raw = 0;
    bool inCode = false;
    uint32_t offset = 0;
};
struct DebugDump {
    uint8_t kind = 0;  // 0 data, 1 code, 3 absolute
    uint32_t offset = 0;
    std::string name;
};
// A table as found: where it starts, the count the header gives, the
// entries the file holds.
template <class Entry>
struct Table {
    uint32_t offset = 0, count = 0;
    std::vector<Entry> entries;
};
// A copied block: offset and length (or count) from the headers.
struct Block {
    std::string name;
    uint32_t offset = 0, length = 0;
    bool isCount = false;  // `length` counts entries (the shared module's tables)
};

struct ModuleDump {
    Section fixedHeader{"fixedHeader", {}};
    std::optional<Section> variableHeader, version, copyright, extendedHeader;
    std::string versionShown;  // as the linker prints it, e.g. "1.02C  (12\22\26)"
    Table<RelocationDump> relocations;
    Table<ImportDump> imports;
    Table<ExportDump> exports;
    Table<std::string> autoLoad;
    Table<DebugDump> debugRecords;
    Block customData{"customData", 0, 0};
    std::vector<Block> blocks;       // message file, help file, XDC data (present ones)
    std::vector<Block> shared;       // the shared module's parts (when present)
    std::vector<std::string> notes;  // facts worth saying that are not problems
};

struct PackedDump {
    bool module = false;  // a packed module, else a packed plain file
    Section header{"packedHeader", {}};
    bool expandAsked = false;
    bool expanded = false;
    uint32_t expandedSize = 0;
    std::optional<ModuleDump> expandedModule;
};

struct Dump {
    std::string fileName;
    uint64_t fileSize = 0;
    std::string kind;  // "module", "packed module", "packed file"
    std::optional<ModuleDump> module;
    std::optional<PackedDump> packed;
    std::vector<std::string> problems;
};

struct Options {
    bool json = false;
    bool expand = false;
    // The largest expanded size --expand takes on (a damaged header can claim
    // up to 4 GB).
    uint32_t expandLimit = 256u << 20;
};

// Reads and checks a module file whose first bytes are the module signature
// and which holds the whole fixed header. Problems go to `problems`.
ModuleDump readModule(const uint8_t* data, std::size_t size, std::vector<std::string>& problems);

// Reads a whole file image: a module, a packed module or a packed file.
// Throws dos::ProgramExit (status 2, the reason in its text) for bytes that
// are none of these.
Dump readFile(const std::string& fileName, const uint8_t* data, std::size_t size, const Options& options);

// How a byte outside printable ASCII is written inside quotes: "\\xNN" in
// the text report, "\\u00NN" in JSON (the byte read as Latin-1).
enum class ByteEscape { C, Json };

// `text` in double quotes, '"' and '\\' escaped with a backslash and every
// other byte outside printable ASCII written as `escape` says, appended to
// `out`.
void appendQuotedText(std::string& out, std::string_view text, ByteEscape escape);

std::string writeText(const Dump& dump);
std::string writeJson(const Dump& dump);

// 0 for a consistent file, 1 when problems were found.
inline int statusOf(const Dump& dump) { return dump.problems.empty() ? 0 : 1; }

// The program: hlmdump [--json] [--expand] FILE, or --help / --version
// (the text on standard output, status 0). Writes the report on the
// console's standard output and returns the exit status. A usage error or a
// file that cannot be read as a module or packed file at all ends the run by
// dos::ProgramExit (status 2) once its message is on standard error (one line
// "hlmdump: FILE: what" for the file).
int runHlmdump(const std::vector<std::string>& args, dos::Console& console);

}  // namespace inspect
