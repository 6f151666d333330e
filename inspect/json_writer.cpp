// The JSON report, for scripts. Texts from the file are strings whose bytes
// are read as Latin-1 (every byte outside printable ASCII becomes \u00XX), so
// the document is valid UTF-8 whatever the file holds. Shape:
//
// {
//   "file": "NAME", "size": 388, "kind": "module" | "packed module" | "packed file",
//   "module": MODULE or null,
//   "packed": null or {
//     "header": {FIELD: value, ...},          (the packed header's fields)
//     "expandAsked": bool, "expanded": bool, "expandedSize": N,
//     "module": MODULE or null                (the expanded module, with --expand)
//   },
//   "problems": ["...", ...]
// }
// MODULE = {
//   "fixedHeader": {"signature": "...", "formatVersion": 4, "moduleName": "...", "codeImageOffset": N, ...},
//   "variableHeader": {...} or null, "version": {..., "shown": "1.02C  (12\\22\\26)"} or null,
//   "copyright": {"copyright": "..."} or null, "extendedHeader": {...} or null,
//   "relocations": {"offset": N, "count": N, "entries": [{"target": "code"|"data", "field": "code"|"data",
//                   "offset": N, "raw": N}]},
//   "imports": {"offset", "count", "entries": [{"name": "...", "fixupCount": N, "fixups": [{"kind":
//               "segment-relative"|"self-relative", "field": "code"|"data", "offset": N, "raw": N}]}]},
//   "exports": {"offset", "count", "entries": [{"name", "image": "code"|"data", "offset", "raw"}]},
//   "autoLoad": {"offset", "count", "entries": ["NAME", ...]},
//   "customData": {"offset": N, "length": N},
//   "debugRecords": {"offset", "count", "entries": [{"kind": 0|1|3|other, "image": "data"|"code"|"absolute"|
//                    "unknown", "offset": N, "name": "..."}]},
//   "blocks": {"messageFile"|"helpFile"|"xdcData": {"offset", "length"}},   (present blocks only)
//   "sharedModule": null or {"sharedCode": {"offset", "length"}, "sharedData": {...},
//                    "sharedRelocations"|"sharedExports"|"sharedImports"|"sharedDebugRecords": {"offset", "count"}},
//   "notes": ["...", ...]
// }
// Header fields keep the names of the module format; all numbers are plain
// decimal JSON numbers.
#include <charconv>
#include <cstdio>

#include "inspect/dump.h"

namespace inspect {

namespace {

// The document is written into one string front to back; each helper
// appends its value where the writer stands.
struct Json {
    std::string& out;

    void str(std::string_view text) { appendQuotedText(out, text, ByteEscape::Json); }
    void num(uint64_t value) {
        char digits[24];
        char* end = std::to_chars(digits, digits + sizeof digits, value).ptr;
        out.append(digits, std::size_t(end - digits));
    }
    void raw(const char* json) { out += json; }
    void boolean(bool value) { raw(value ? "true" : "false"); }
    void image(bool code) { raw(code ? "\"code\"" : "\"data\""); }
};

// One object's members, joined with commas: key() writes the separator and
// the key, then the caller writes the value.
struct Object {
    Json& j;
    bool first = true;
    explicit Object(Json& json) : j(json) { j.out += '{'; }
    // Keys are the writer's own names (printable, nothing to escape).
    Json& key(std::string_view name) {
        if (!first) j.out += ", ";
        first = false;
        j.out += '"';
        j.out += name;
        j.out += "\": ";
        return j;
    }
    void end() { j.out += '}'; }
};

// An array: each item() writes the separator, then the caller the item.
struct Array {
    Json& j;
    bool first = true;
    explicit Array(Json& json) : j(json) { j.out += '['; }
    Json& item() {
        if (!first) j.out += ", ";
        first = false;
        return j;
    }
    void end() { j.out += ']'; }
};

void section(Json& j, const Section& s, const char* extraKey = nullptr, const std::string* extra = nullptr) {
    Object o(j);
    for (const NamedValue& f : s.fields) {
        o.key(f.name);
        if (f.value.kind == Value::Text)
            j.str(f.value.text);
        else
            j.num(f.value.number);
    }
    if (extraKey) o.key(extraKey).str(*extra);
    o.end();
}

void optionalSection(Json& j, const std::optional<Section>& s) {
    if (s)
        section(j, *s);
    else
        j.raw("null");
}

template <class Entry, class Show>
void table(Json& j, const Table<Entry>& t, Show show) {
    Object o(j);
    o.key("offset").num(t.offset);
    o.key("count").num(t.count);
    o.key("entries");
    Array a(j);
    for (const Entry& e : t.entries) show(a.item(), e);
    a.end();
    o.end();
}

void extent(Json& j, uint32_t offset, const char* lengthKey, uint32_t length) {
    Object o(j);
    o.key("offset").num(offset);
    o.key(lengthKey).num(length);
    o.end();
}

void strings(Json& j, const std::vector<std::string>& texts) {
    Array a(j);
    for (const std::string& text : texts) a.item().str(text);
    a.end();
}

void module(Json& j, const ModuleDump& m) {
    Object o(j);
    section(o.key("fixedHeader"), m.fixedHeader);
    optionalSection(o.key("variableHeader"), m.variableHeader);
    o.key("version");
    if (m.version)
        section(j, *m.version, "shown", &m.versionShown);
    else
        j.raw("null");
    optionalSection(o.key("copyright"), m.copyright);
    optionalSection(o.key("extendedHeader"), m.extendedHeader);
    table(o.key("relocations"), m.relocations, [](Json& j, const RelocationDump& r) {
        Object e(j);
        e.key("target").image(r.targetInCode);
        e.key("field").image(r.fieldInCode);
        e.key("offset").num(r.offset);
        e.key("raw").num(r.raw);
        e.end();
    });
    table(o.key("imports"), m.imports, [](Json& j, const ImportDump& i) {
        Object e(j);
        e.key("name").str(i.name);
        e.key("fixupCount").num(i.fixupCount);
        e.key("fixups");
        Array a(j);
        for (const FixupDump& f : i.fixups) {
            Object x(a.item());
            x.key("kind").raw(f.segmentRelative ? "\"segment-relative\"" : "\"self-relative\"");
            x.key("field").image(f.fieldInCode);
            x.key("offset").num(f.offset);
            x.key("raw").num(f.raw);
            x.end();
        }
        a.end();
        e.end();
    });
    table(o.key("exports"), m.exports, [](Json& j, const ExportDump& x) {
        Object e(j);
        e.key("name").str(x.name);
        e.key("image").image(x.inCode);
        e.key("offset").num(x.offset);
        e.key("raw").num(x.raw);
        e.end();
    });
    table(o.key("autoLoad"), m.autoLoad, [](Json& j, const std::string& name) { j.str(name); });
    extent(o.key("customData"), m.customData.offset, "length", m.customData.length);
    table(o.key("debugRecords"), m.debugRecords, [](Json& j, const DebugDump& d) {
        const char* kind = d.kind == 0   ? "\"data\""
                           : d.kind == 1 ? "\"code\""
                           : d.kind == 3 ? "\"absolute\""
                                         : "\"unknown\"";
        Object e(j);
        e.key("kind").num(d.kind);
        e.key("image").raw(kind);
        e.key("offset").num(d.offset);
        e.key("name").str(d.name);
        e.end();
    });
    Object blocks(o.key("blocks"));
    for (const Block& b : m.blocks) extent(blocks.key(b.name), b.offset, "length", b.length);
    blocks.end();
    o.key("sharedModule");
    if (m.shared.empty()) {
        j.raw("null");
    } else {
        Object shared(j);
        for (const Block& b : m.shared) extent(shared.key(b.name), b.offset, b.isCount ? "count" : "length", b.length);
        shared.end();
    }
    strings(o.key("notes"), m.notes);
    o.end();
}

}  // namespace

std::string writeJson(const Dump& dump) {
    std::string out;
    out.reserve(16 * 1024);  // a small module's report, without regrowing
    Json j{out};
    Object o(j);
    o.key("file").str(dump.fileName);
    o.key("size").num(dump.fileSize);
    o.key("kind").str(dump.kind);
    o.key("module");
    if (dump.module)
        module(j, *dump.module);
    else
        j.raw("null");
    o.key("packed");
    if (dump.packed) {
        const PackedDump& p = *dump.packed;
        Object packed(j);
        section(packed.key("header"), p.header);
        packed.key("expandAsked").boolean(p.expandAsked);
        packed.key("expanded").boolean(p.expanded);
        packed.key("expandedSize").num(p.expandedSize);
        packed.key("module");
        if (p.expandedModule)
            module(j, *p.expandedModule);
        else
            j.raw("null");
        packed.end();
    } else {
        j.raw("null");
    }
    strings(o.key("problems"), dump.problems);
    o.end();
    out += '\n';
    return out;
}

}  // namespace inspect
