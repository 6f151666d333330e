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
#include <cstdio>

#include "inspect/dump.h"

namespace inspect {

namespace {

std::string str(const std::string& text) { return quoteText(text, "\\u%04X"); }

std::string num(uint64_t value) { return std::to_string(value); }

// Builds one object: members joined with commas.
struct Object {
    std::string body;
    Object& add(const std::string& key, const std::string& json) {
        body += (body.empty() ? "" : ", ") + str(key) + ": " + json;
        return *this;
    }
    std::string done() const { return "{" + body + "}"; }
};

std::string array(const std::vector<std::string>& items) {
    std::string out = "[";
    for (std::size_t i = 0; i < items.size(); ++i) out += (i ? ", " : "") + items[i];
    return out + "]";
}

std::string section(const Section& s, const std::string& extraKey = "", const std::string& extra = "") {
    Object o;
    for (const NamedValue& f : s.fields) o.add(f.name, f.value.kind == Value::Text ? str(f.value.text) : num(f.value.number));
    if (!extraKey.empty()) o.add(extraKey, extra);
    return o.done();
}

std::string optionalSection(const std::optional<Section>& s) { return s ? section(*s) : "null"; }

template <class Entry, class Show>
std::string table(const Table<Entry>& t, Show show) {
    std::vector<std::string> entries;
    for (const Entry& e : t.entries) entries.push_back(show(e));
    return Object().add("offset", num(t.offset)).add("count", num(t.count)).add("entries", array(entries)).done();
}

const char* image(bool code) { return code ? "\"code\"" : "\"data\""; }

std::string module(const ModuleDump& m) {
    Object o;
    o.add("fixedHeader", section(m.fixedHeader));
    o.add("variableHeader", optionalSection(m.variableHeader));
    o.add("version", m.version ? section(*m.version, "shown", str(m.versionShown)) : "null");
    o.add("copyright", optionalSection(m.copyright));
    o.add("extendedHeader", optionalSection(m.extendedHeader));
    o.add("relocations", table(m.relocations, [](const RelocationDump& r) {
        return Object().add("target", image(r.targetInCode)).add("field", image(r.fieldInCode))
            .add("offset", num(r.offset)).add("raw", num(r.raw)).done();
    }));
    o.add("imports", table(m.imports, [](const ImportDump& e) {
        std::vector<std::string> fixups;
        for (const FixupDump& f : e.fixups)
            fixups.push_back(Object()
                                 .add("kind", f.segmentRelative ? "\"segment-relative\"" : "\"self-relative\"")
                                 .add("field", image(f.fieldInCode))
                                 .add("offset", num(f.offset))
                                 .add("raw", num(f.raw))
                                 .done());
        return Object().add("name", str(e.name)).add("fixupCount", num(e.fixupCount)).add("fixups", array(fixups)).done();
    }));
    o.add("exports", table(m.exports, [](const ExportDump& e) {
        return Object().add("name", str(e.name)).add("image", image(e.inCode)).add("offset", num(e.offset))
            .add("raw", num(e.raw)).done();
    }));
    o.add("autoLoad", table(m.autoLoad, [](const std::string& name) { return str(name); }));
    o.add("customData", Object().add("offset", num(m.customData.offset)).add("length", num(m.customData.length)).done());
    o.add("debugRecords", table(m.debugRecords, [](const DebugDump& d) {
        const char* kind = d.kind == 0 ? "\"data\"" : d.kind == 1 ? "\"code\"" : d.kind == 3 ? "\"absolute\"" : "\"unknown\"";
        return Object().add("kind", num(d.kind)).add("image", kind).add("offset", num(d.offset))
            .add("name", str(d.name)).done();
    }));
    Object blocks;
    for (const Block& b : m.blocks)
        blocks.add(b.name, Object().add("offset", num(b.offset)).add("length", num(b.length)).done());
    o.add("blocks", blocks.done());
    if (m.shared.empty()) {
        o.add("sharedModule", "null");
    } else {
        Object shared;
        for (const Block& b : m.shared)
            shared.add(b.name, Object().add("offset", num(b.offset)).add(b.isCount ? "count" : "length", num(b.length)).done());
        o.add("sharedModule", shared.done());
    }
    std::vector<std::string> notes;
    for (const std::string& note : m.notes) notes.push_back(str(note));
    o.add("notes", array(notes));
    return o.done();
}

}  // namespace

std::string writeJson(const Dump& dump) {
    Object o;
    o.add("file", str(dump.fileName)).add("size", num(dump.fileSize)).add("kind", str(dump.kind));
    o.add("module", dump.module ? module(*dump.module) : "null");
    if (dump.packed) {
        const PackedDump& p = *dump.packed;
        o.add("packed", Object()
                            .add("header", section(p.header))
                            .add("expandAsked", p.expandAsked ? "true" : "false")
                            .add("expanded", p.expanded ? "true" : "false")
                            .add("expandedSize", num(p.expandedSize))
                            .add("module", p.expandedModule ? module(*p.expandedModule) : "null")
                            .done());
    } else {
        o.add("packed", "null");
    }
    std::vector<std::string> problems;
    for (const std::string& problem : dump.problems) problems.push_back(str(problem));
    o.add("problems", array(problems));
    return o.done() + "\n";
}

}  // namespace inspect
