// The plain text report: one field or entry per line, LF line ends. Texts
// are quoted with C-style escapes for bytes outside printable ASCII; symbol
// names are shown bare when they hold only printable characters.
#include <cstdio>

#include "inspect/dump.h"

namespace inspect {

namespace {

std::string quoted(const std::string& text) { return quoteText(text, "\\x%02X"); }

std::string shownName(const std::string& name) {
    if (name.empty()) return quoted(name);
    for (unsigned char c : name)
        if (c <= 0x20 || c >= 0x7F || c == '"' || c == '\\') return quoted(name);
    return name;
}

std::string hex32(uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%08llX", (unsigned long long)value);
    return text;
}

std::string flagNames(uint64_t flags) {
    static const char* const kNames[] = {"REENTRANT", "MULTIPLE", "SYNCHRONIZE", "PSEUDOPREEMPTION", "OS_DOMAIN"};
    std::string out;
    for (int bit = 0; bit < 5; ++bit)
        if (flags & (1u << bit)) out += std::string(out.empty() ? "" : " ") + kNames[bit];
    return out.empty() ? "" : " (" + out + ")";
}

struct Text {
    std::string out;
    void line(const std::string& text) { out += text + "\n"; }

    void section(const char* title, const Section& s) {
        line(title);
        for (const NamedValue& f : s.fields) {
            std::string value;
            if (f.value.kind == Value::Text) value = quoted(f.value.text);
            else if (f.value.kind == Value::Hex) value = hex32(f.value.number);
            else value = std::to_string(f.value.number);
            if (f.name == "moduleFlags") value += flagNames(f.value.number);
            line("  " + f.name + ": " + value);
        }
    }

    template <class Entry>
    void tableHead(const char* title, const Table<Entry>& t) {
        line(std::string(title) + ": " + std::to_string(t.count) + " at offset " + std::to_string(t.offset));
    }

    bool shared(const ModuleDump& m) {
        line("sharedModule:");
        for (const Block& b : m.shared)
            line("  " + b.name + ": offset " + std::to_string(b.offset) + (b.isCount ? ", count " : ", length ") +
                 std::to_string(b.length));
        return true;
    }

    void module(const ModuleDump& m) {
        section("fixed header:", m.fixedHeader);
        if (m.variableHeader) section("variable header:", *m.variableHeader);
        if (m.version) {
            section("version record:", *m.version);
            line("  shown: " + m.versionShown);
        }
        if (m.copyright) section("copyright record:", *m.copyright);
        if (m.extendedHeader) section("extended header:", *m.extendedHeader);

        tableHead("relocation table", m.relocations);
        for (std::size_t i = 0; i < m.relocations.entries.size(); ++i) {
            const RelocationDump& r = m.relocations.entries[i];
            line("  " + std::to_string(i) + ": target " + (r.targetInCode ? "code" : "data") + ", field " +
                 (r.fieldInCode ? "code" : "data") + ", offset " + std::to_string(r.offset) + " (" + hex32(r.raw) +
                 ")");
        }
        tableHead("import table", m.imports);
        for (const ImportDump& e : m.imports.entries) {
            line("  " + shownName(e.name) + ": " + std::to_string(e.fixupCount) +
                 (e.fixupCount == 1 ? " fixup" : " fixups"));
            for (const FixupDump& f : e.fixups)
                line(std::string("    ") + (f.segmentRelative ? "segment-relative" : "self-relative") + ", field " +
                     (f.fieldInCode ? "code" : "data") + ", offset " + std::to_string(f.offset) + " (" +
                     hex32(f.raw) + ")");
        }
        tableHead("export table", m.exports);
        for (const ExportDump& e : m.exports.entries)
            line("  " + shownName(e.name) + ": " + (e.inCode ? "code" : "data") + ", offset " +
                 std::to_string(e.offset) + " (" + hex32(e.raw) + ")");
        tableHead("auto-load table", m.autoLoad);
        for (const std::string& name : m.autoLoad.entries) line("  " + shownName(name));
        line("custom data: offset " + std::to_string(m.customData.offset) + ", length " +
             std::to_string(m.customData.length));
        tableHead("debug records", m.debugRecords);
        for (const DebugDump& d : m.debugRecords.entries) {
            std::string kind = d.kind == 0 ? "data, offset " : d.kind == 1 ? "code, offset " : d.kind == 3 ? "absolute, value "
                                                                           : "kind " + std::to_string(d.kind) + ", offset ";
            line("  " + shownName(d.name) + ": " + kind + std::to_string(d.offset));
        }
        // The copied blocks in file order: the shared module's parts come
        // before the XDC data.
        bool sharedShown = m.shared.empty();
        for (const Block& b : m.blocks) {
            if (b.name == "xdcData" && !sharedShown) sharedShown = shared(m);
            line(b.name + ": offset " + std::to_string(b.offset) + ", length " + std::to_string(b.length));
        }
        if (!sharedShown) shared(m);
        for (const std::string& note : m.notes) line("note: " + note);
    }
};

}  // namespace

std::string writeText(const Dump& dump) {
    Text t;
    t.line("file: " + dump.fileName);
    t.line("size: " + std::to_string(dump.fileSize));
    t.line("kind: " + dump.kind);
    if (dump.module) t.module(*dump.module);
    if (dump.packed) {
        const PackedDump& p = *dump.packed;
        t.section("packed header:", p.header);
        if (p.expandAsked) t.line(p.expanded ? "expanded: " + std::to_string(p.expandedSize) + " bytes" : "expanded: no");
        if (p.expandedModule) {
            t.line("expanded module:");
            t.module(*p.expandedModule);
        }
    }
    for (const std::string& problem : dump.problems) t.line("problem: " + problem);
    std::size_t n = dump.problems.size();
    t.line(n == 0 ? "result: consistent" : "result: " + std::to_string(n) + (n == 1 ? " problem" : " problems"));
    return t.out;
}

}  // namespace inspect
