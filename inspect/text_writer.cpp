// The plain text report: one field or entry per line, LF line ends. Texts
// are quoted with C-style escapes for bytes outside printable ASCII; symbol
// names are shown bare when they hold only printable characters.
#include <charconv>
#include <cstdio>

#include "inspect/dump.h"

namespace inspect {

namespace {

// Builds the report by appending to one growing string, so output order is simply call order.
// writeText prints the facts about the file, hands each module present to Text::module, then lists
// the problems and a closing result line. The free helpers append one value to the string they are
// given and know nothing of lines; Text wraps them in chainable calls on its own `out`. Parts stay
// on the current line until end() is called, so a chain left without it would run into the next
// one.
void appendQuoted(std::string& out, const std::string& text) { appendQuotedText(out, text, ByteEscape::C); }

// Stricter than printable: a space, a quote or a backslash also forces the quoted form, so a bare
// name is a single token and cannot be mistaken for a quoted one.
bool isBareName(const std::string& name) {
    // An empty name counts as not bare and is shown as "", which keeps its place on the line
    // visible.
    if (name.empty()) return false;
    for (unsigned char c : name)
        if (c <= 0x20 || c >= 0x7F || c == '"' || c == '\\') return false;
    return true;
}

// The largest 64-bit value has 20 decimal digits, so the buffer cannot overflow. to_chars writes
// no terminating zero; the length comes from the returned end pointer.
void appendNumber(std::string& out, uint64_t value) {
    char digits[24];
    char* end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, std::size_t(end - digits));
}

// Eight digits is a minimum, not a limit: 0x1A2B becomes 0x00001A2B, while 0x123456789 keeps all
// nine digits.
void appendHex32(std::string& out, uint64_t value) {
    // "0x" and at least eight upper-case digits.
    char digits[24];
    char* end = std::to_chars(digits, digits + sizeof digits, value, 16).ptr;
    std::size_t count = std::size_t(end - digits);
    out += "0x";
    // The test also guards the subtraction, which is unsigned and would wrap to a huge count for
    // nine or more digits.
    if (count < 8) out.append(8 - count, '0');
    // to_chars gives lower-case letters for base 16, so a to f are raised here; the decimal digits
    // sort below 'a' and pass unchanged.
    for (std::size_t k = 0; k < count; ++k) out += char(digits[k] >= 'a' ? digits[k] - 'a' + 'A' : digits[k]);
}

// Flags 5 (bits 0 and 2) append " (REENTRANT SYNCHRONIZE)". With none of the five low bits set
// nothing is appended, and higher bits get no name.
void appendFlagNames(std::string& out, uint64_t flags) {
    static const char* const kNames[] = {"REENTRANT", "MULTIPLE", "SYNCHRONIZE", "PSEUDOPREEMPTION", "OS_DOMAIN"};
    bool any = false;
    for (int bit = 0; bit < 5; ++bit) {
        if (!(flags & (1u << bit))) continue;
        out += any ? " " : " (";
        out += kNames[bit];
        any = true;
    }
    if (any) out += ')';
}

// The report is written into one string; each line is made of parts
// appended in turn and ended by end().
struct Text {
    std::string out;
    Text& operator<<(const char* text) {
        out += text;
        return *this;
    }
    // Appends the text unescaped, so a line break inside it would split the report line; name() is
    // the call that escapes when needed.
    Text& operator<<(const std::string& text) {
        out += text;
        return *this;
    }
    // A plain char would convert to this overload and print as its numeric code, which is why even
    // a lone ")" is passed as a string.
    Text& operator<<(uint64_t value) {
        appendNumber(out, value);
        return *this;
    }
    // A symbol name, bare when it holds only printable characters.
    Text& name(const std::string& text) {
        if (isBareName(text))
            out += text;
        else
            appendQuoted(out, text);
        return *this;
    }
    Text& hex(uint64_t value) {
        appendHex32(out, value);
        return *this;
    }
    void end() { out += '\n'; }
    void line(const std::string& text) { *this << text, end(); }

    void section(const char* title, const Section& s) {
        line(title);
        for (const NamedValue& f : s.fields) {
            *this << "  " << f.name << ": ";
            if (f.value.kind == Value::Text)
                appendQuoted(out, f.value.text);
            else if (f.value.kind == Value::Hex)
                hex(f.value.number);
            else
                *this << f.value.number;
            // Runs before end(), so the names follow the number on the same line.
            if (f.name == "moduleFlags") appendFlagNames(out, f.value.number);
            end();
        }
    }

    // Prints the table's own `count`, a separate value from entries.size(), which drives the
    // listing loops in module().
    template <class Entry>
    void tableHead(const char* title, const Table<Entry>& t) {
        *this << title << ": " << uint64_t(t.count) << " at offset " << uint64_t(t.offset);
        end();
    }

    // The constant true lets module() record in the same statement that the parts have been
    // printed.
    bool shared(const ModuleDump& m) {
        line("sharedModule:");
        for (const Block& b : m.shared) {
            *this << "  " << b.name << ": offset " << uint64_t(b.offset) << (b.isCount ? ", count " : ", length ")
                  << uint64_t(b.length);
            end();
        }
        return true;
    }

    void module(const ModuleDump& m) {
        section("fixed header:", m.fixedHeader);
        // Optional parts that are absent leave no trace, whereas the table heads below are printed
        // even for empty tables.
        if (m.variableHeader) section("variable header:", *m.variableHeader);
        if (m.version) {
            section("version record:", *m.version);
            *this << "  shown: " << m.versionShown, end();
        }
        if (m.copyright) section("copyright record:", *m.copyright);
        if (m.extendedHeader) section("extended header:", *m.extendedHeader);

        tableHead("relocation table", m.relocations);
        for (std::size_t i = 0; i < m.relocations.entries.size(); ++i) {
            const RelocationDump& r = m.relocations.entries[i];
            *this << "  " << uint64_t(i) << ": target " << (r.targetInCode ? "code" : "data") << ", field "
                  << (r.fieldInCode ? "code" : "data") << ", offset " << uint64_t(r.offset) << " (";
            hex(r.raw) << ")";
            end();
        }
        tableHead("import table", m.imports);
        for (const ImportDump& e : m.imports.entries) {
            *this << "  ";
            // Only exactly one takes the singular; zero reads "0 fixups".
            name(e.name) << ": " << uint64_t(e.fixupCount) << (e.fixupCount == 1 ? " fixup" : " fixups");
            end();
            for (const FixupDump& f : e.fixups) {
                *this << "    " << (f.segmentRelative ? "segment-relative" : "self-relative") << ", field "
                      << (f.fieldInCode ? "code" : "data") << ", offset " << uint64_t(f.offset) << " (";
                hex(f.raw) << ")";
                end();
            }
        }
        tableHead("export table", m.exports);
        for (const ExportDump& e : m.exports.entries) {
            *this << "  ";
            name(e.name) << ": " << (e.inCode ? "code" : "data") << ", offset " << uint64_t(e.offset) << " (";
            hex(e.raw) << ")";
            end();
        }
        tableHead("auto-load table", m.autoLoad);
        for (const std::string& entry : m.autoLoad.entries) {
            *this << "  ";
            name(entry);
            end();
        }
        *this << "custom data: offset " << uint64_t(m.customData.offset) << ", length "
              << uint64_t(m.customData.length);
        end();
        tableHead("debug records", m.debugRecords);
        for (const DebugDump& d : m.debugRecords.entries) {
            *this << "  ";
            name(d.name) << ": ";
            // Kinds without a label here, 2 among them, are shown by number so that no record is
            // dropped.
            if (d.kind == 0)
                *this << "data, offset ";
            else if (d.kind == 1)
                *this << "code, offset ";
            else if (d.kind == 3)
                *this << "absolute, value ";
            else
                *this << "kind " << uint64_t(d.kind) << ", offset ";
            *this << uint64_t(d.offset);
            end();
        }
        // The copied blocks in file order: the shared module's parts come
        // before the XDC data.
        bool sharedShown = m.shared.empty();
        for (const Block& b : m.blocks) {
            // The flag lets only the first xdcData block trigger the shared parts; it starts out
            // true when there are none to print.
            if (b.name == "xdcData" && !sharedShown) sharedShown = shared(m);
            *this << b.name << ": offset " << uint64_t(b.offset) << ", length " << uint64_t(b.length);
            end();
        }
        // Reached with the flag still false when no block was named xdcData; the shared parts then
        // follow the blocks.
        if (!sharedShown) shared(m);
        for (const std::string& note : m.notes) *this << "note: " << note, end();
    }
};

}  // namespace

std::string writeText(const Dump& dump) {
    Text t;
    t.out.reserve(16 * 1024);  // a small module's report, without regrowing
    t << "file: " << dump.fileName, t.end();
    t << "size: " << uint64_t(dump.fileSize), t.end();
    t << "kind: " << dump.kind, t.end();
    if (dump.module) t.module(*dump.module);
    if (dump.packed) {
        const PackedDump& p = *dump.packed;
        t.section("packed header:", p.header);
        // Not asked prints no line at all, which keeps it distinct from an expansion that was
        // asked for but not done ("expanded: no").
        if (p.expandAsked) {
            if (p.expanded)
                t << "expanded: " << uint64_t(p.expandedSize) << " bytes";
            else
                t << "expanded: no";
            t.end();
        }
        if (p.expandedModule) {
            t.line("expanded module:");
            t.module(*p.expandedModule);
        }
    }
    // The comma keeps end() inside the loop body; as a separate statement it would run once, after
    // the last problem.
    for (const std::string& problem : dump.problems) t << "problem: " << problem, t.end();
    // Only problems decide the result; a module's notes do not count towards it.
    std::size_t n = dump.problems.size();
    if (n == 0)
        t << "result: consistent";
    else
        t << "result: " << uint64_t(n) << (n == 1 ? " problem" : " problems");
    t.end();
    return t.out;
}

}  // namespace inspect
