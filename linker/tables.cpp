// The link tables: the input file list, the name lists of the definition
// file, segments in layoutOrder, groups and the one symbol list, with the
// end-of-pass-one steps (end symbols, group kinds, symbol resolution). The
// lists keep the order that decides the output; every look-up goes through a
// hash index beside its list.
#include "linker/link.h"

namespace linker {

namespace {

// The combine codes 2, 4 and 7 let segments of one name, class and code gather in a run. A segment
// with another code is never looked up or entered in the key maps, so addSegment places it by
// class alone.
bool isPublicCombine(uint8_t combine) { return combine == 2 || combine == 4 || combine == 7; }

// Links `segment` into layoutOrder directly after `after` (at the end when none).
void insertSegmentAfter(LinkRun& run, Segment* after, Segment* segment) {
    // With an empty list `after` stays null here, and the new segment becomes both first and last.
    // Inserting N after A in the list A, B gives A, N, B, and lastSegment stays B.
    if (!after) after = run.lastSegment;
    segment->previous = after;
    segment->next = after ? after->next : nullptr;
    if (after)
        after->next = segment;
    else
        run.firstSegment = segment;
    if (segment->next)
        segment->next->previous = segment;
    else
        run.lastSegment = segment;
}

}  // namespace

// A text of 5 characters is charged as 6 bytes. The charge comes before the copy, so a budget that
// is too small shows up before the names grow.
std::string_view keepText(LinkRun& run, std::string_view text) {
    chargeStorage(run, text.size() + 1);
    return run.names.keep(text);
}

// Appends at the tail, so the list keeps the order of the calls; the allocator's search for pages
// to give back starts from its head. The links and the returned pointer lead into the store, so
// its elements must not move as it grows.
InputFile* addInputFile(LinkRun& run, const std::string& path) {
    chargeStorage(run, kInputFileCharge);
    InputFile& file = run.inputFileStore.emplace_back();
    chargeStorage(run, path.size() + 1);
    file.path = path;
    if (run.lastInputFile)
        run.lastInputFile->next = &file;
    else
        run.inputFiles = &file;
    run.lastInputFile = &file;
    return &file;
}

ImportName* addImportName(LinkRun& run, std::string_view name) {
    chargeStorage(run, kImportNameCharge);
    ImportName& import = run.importStore.emplace_back();
    chargeStorage(run, name.size() + 1);
    import.name = name;
    import.next = run.importNames;
    run.importNames = &import;
    // The index takes the position in the store, so this must follow emplace_back: the third
    // import is entered as position 2.
    run.importsByName.assign(run.importStore.size() - 1);  // the front-most of a name is found first
    return &import;
}

// Each name goes to the front, so adding A, B, C gives a walk of C, B, A. Repeated names are not
// looked for here.
ExportName* addExportName(LinkRun& run, std::string_view name) {
    chargeStorage(run, kExportNameCharge);
    ExportName& name_ = run.exportStore.emplace_back();
    chargeStorage(run, name.size() + 1);
    name_.name = name;
    name_.next = run.exportNames;
    run.exportNames = &name_;
    return &name_;
}

ModuleDependency* addModuleDependency(LinkRun& run, std::string_view name) {
    chargeStorage(run, kModuleDependencyCharge);
    ModuleDependency& dependency = run.dependencyStore.emplace_back();
    chargeStorage(run, name.size() + 1);
    dependency.name = name;
    dependency.next = run.moduleDependencies;
    run.moduleDependencies = &dependency;
    return &dependency;
}

ImportName* findImportName(LinkRun& run, std::string_view name) { return run.importsByName.find(name); }

Symbol* findSymbol(LinkRun& run, std::string_view name) { return run.symbolsByName.find(name); }

// Only the index is emptied; the symbols stay in their store and list. Until restoreSymbolIndex
// has run, look-ups miss the existing names, and definePublic or referenceExternal would add a
// second symbol for one of them.
void setSymbolIndexAside(LinkRun& run) { run.symbolsByName.clear(); }

void restoreSymbolIndex(LinkRun& run) { run.symbolsByName.rebuild(); }

namespace {

// Adds a symbol whose name the index does not hold; `hash` is nameHash(name).
Symbol* addNewSymbol(LinkRun& run, std::string_view name, std::size_t hash) {
    chargeStorage(run, kSymbolCharge);
    Symbol& symbol = run.symbolStore.emplace_back();
    chargeStorage(run, name.size() + 1);
    // A name longer than 65535 characters is kept cut to that length.
    symbol.setName(run.names.keep(name.substr(0, UINT16_MAX)));
    symbol.next = run.firstSymbol;
    if (run.firstSymbol)
        run.firstSymbol->previous = &symbol;
    else
        run.lastSymbol = &symbol;
    run.firstSymbol = &symbol;
    run.symbolsByName.assign(run.symbolStore.size() - 1, hash);
    return &symbol;
}

}  // namespace

// Does no look-up, so the caller must know that the name is new; otherwise the list would hold two
// symbols of one name.
Symbol* addSymbol(LinkRun& run, std::string_view name) { return addNewSymbol(run, name, nameHash(name)); }

// A definition and a reference hash the name once, for the look-up and the
// insertion both.
void definePublic(LinkRun& run, std::string_view name, Segment* segment, uint32_t offset, InputFile& file) {
    std::size_t hash = nameHash(name);
    Symbol* symbol = run.symbolsByName.find(name, hash);
    // The first definition wins: a later one is reported and leaves value, segment and module
    // untouched. A symbol that has only been referenced is still Undefined and is filled in below.
    if (symbol && symbol->state != Undefined) {
        report(run, Msg::PublicMultiplyDefined, {name, file.path, file.moduleName, file.position});
        return;
    }
    if (!symbol) symbol = addNewSymbol(run, name, hash);
    if (segment) symbol->segment = segment;
    // This is an offset within the segment until resolveSymbols adds the segment's start. A public
    // without a segment keeps the value as it is and becomes Absolute there.
    symbol->value = offset;
    symbol->state = Public;
    symbol->module = &file;
}

Symbol* referenceExternal(LinkRun& run, std::string_view name, InputFile& file) {
    std::size_t hash = nameHash(name);
    Symbol* symbol = run.symbolsByName.find(name, hash);
    if (!symbol) symbol = addNewSymbol(run, name, hash);
    chargeStorage(run, kTableEntryCharge);
    // One entry per call, even for a name seen before, so table positions follow the order of the
    // references: A, B, A gives three entries, the first and third pointing to the same symbol.
    file.externalTable.push_back(symbol);
    file.externalCount = uint16_t(file.externalTable.size());
    return symbol;
}

// The codes do not rise with strictness: double word is 5 but ranks below paragraph, which is 3.
// Compare ranks, never the codes themselves.
int alignmentRank(uint8_t alignment) {
    switch (alignment) {
    case 1: return 1;   // byte
    case 2: return 2;   // word
    case 5: return 3;   // double word
    case 3: return 4;   // paragraph
    case 4: return 5;   // page
    case 6: return 6;   // 4K page
    default: return 0;  // absolute and unused codes rank below byte
    }
}

// Keeps the segments of a class together in layoutOrder, and those of one public key together
// within the class. Adding A of class CODE, B of class DATA and then C of class CODE gives A, C,
// B.
Segment* addSegment(LinkRun& run, uint8_t attributes, uint32_t length, std::string_view name,
                    std::string_view className, ImageKind kind, InputFile& file) {
    chargeStorage(run, kSegmentCharge);
    Segment& segment = run.segmentStore.emplace_back();
    segment.attributes = attributes;
    segment.length = length;
    segment.name = name;
    segment.className = className;
    segment.kind = kind;
    segment.module = &file;

    uint8_t combine = segmentCombine(attributes);
    SegmentKey key{name, className, combine};
    Segment* after = nullptr;
    auto run_ = isPublicCombine(combine) ? run.lastSegmentByKey.find(key) : run.lastSegmentByKey.end();
    bool joinsRun = run_ != run.lastSegmentByKey.end();
    if (joinsRun) {
        // Joins the run of its public segment; the run's first segment takes
        // the stricter alignment.
        after = run_->second;
        Segment* head = run.firstSegmentByKey[key];
        uint8_t own = segmentAlignment(attributes);
        // The alignment is the top three bits of the attributes. A head of 0x48 (word) joined by a
        // paragraph segment becomes 0x08 | 0x60 = 0x68; its lower five bits are kept.
        if (alignmentRank(own) > alignmentRank(segmentAlignment(head->attributes)))
            head->attributes = uint8_t((head->attributes & 0x1F) | (own << 5));
    } else {
        // The segment opens a new run or has none, so it goes behind the last of its class. For a
        // class not seen before, `after` stays null and the segment goes to the end of the list.
        auto sameClass = run.lastSegmentByClass.find(className);
        if (sameClass != run.lastSegmentByClass.end()) after = sameClass->second;
    }
    insertSegmentAfter(run, after, &segment);

    // The indexes follow the new last members.
    Segment*& lastOfClass = run.lastSegmentByClass[className];
    // The class's last member changes only when the new segment was put directly behind it. If
    // class CODE holds A, B and another public A joins the first, the order is A, A, B and B must
    // stay the last.
    if (!lastOfClass || lastOfClass == after) lastOfClass = &segment;
    // The first segment of a key is recorded only when the run opens, so later members keep
    // finding the same head to raise its alignment.
    if (isPublicCombine(combine)) {
        run.lastSegmentByKey[key] = &segment;
        if (!joinsRun) run.firstSegmentByKey[key] = &segment;
    }

    chargeStorage(run, kTableEntryCharge);
    // The file's table keeps the order in which the file declared its segments, which can differ
    // from layoutOrder.
    file.segmentTable.push_back(&segment);
    file.segmentCount = uint16_t(file.segmentTable.size());
    return &segment;
}

// Groups of the same name share one Group, so members added from several files collect in it.
Group* findOrAddGroup(LinkRun& run, std::string_view name) {
    auto found = run.groupsByName.find(name);
    if (found != run.groupsByName.end()) return found->second;
    chargeStorage(run, kGroupCharge);
    Group& group = run.groupStore.emplace_back();
    group.name = name;
    group.next = run.groups;
    run.groups = &group;
    run.groupsByName[group.name] = &group;
    return &group;
}

void addGroupMember(LinkRun& run, Group& group, Segment& segment) {
    // A segment already in the group is neither listed nor charged again, and the members keep the
    // order in which they were first added.
    if (!group.memberSet.insert(&segment).second) return;
    chargeStorage(run, kTableEntryCharge);
    group.segments.push_back(&segment);
    group.segmentCount = uint16_t(group.segments.size());
}

// Gives `_edata` and `_end` a place only if they are in the symbol list and still undefined; a
// program's own definition is left alone. It must run before resolveSymbols, which would otherwise
// take them for imports or unresolved names.
void defineEndSymbols(LinkRun& run) {
    Segment* endSegment = nullptr;
    uint32_t endValue = 0;
    bool placed = false;
    for (Symbol* symbol = run.firstSymbol; symbol; symbol = symbol->next) {
        if (symbol->state != Undefined || (symbol->name() != "_edata" && symbol->name() != "_end")) continue;
        if (!placed) {
            for (Segment* segment = run.lastSegment; segment; segment = segment->previous)
                if (segment->kind == Data) {
                    endSegment = segment;
                    break;
                }
            // Without a data segment there is no place for the names; they
            // stay undefined and are reported as unresolved externals.
            if (!endSegment) return;
            // Both names share one spot at the old end of the last data segment. With a length of
            // 0x120, each gets the value 0x120 and the segment grows once, to 0x124.
            endValue = endSegment->length;
            endSegment->length += 4;
            placed = true;
        }
        symbol->value = endValue;
        symbol->segment = endSegment;
        symbol->state = Public;
        // No input file defines these names, so they are put down to the first one.
        symbol->module = run.inputFiles;
    }
}

void checkGroups(LinkRun& run) {
    for (Group* group = run.groups; group; group = group->next) {
        if (group->segments.empty()) report(run, Msg::GroupWithoutSegments, {group->name});
        // The first member decides the group's kind. A member that differs is reported once for
        // the group and does not change it.
        group->kind = group->segments[0]->kind;
        for (std::size_t i = 1; i < group->segments.size(); ++i)
            if (group->segments[i]->kind != group->kind) {
                report(run, Msg::GroupMixesDataAndCode, {group->name});
                break;
            }
    }
}

// Turns offsets into final values, so the segments' starts must be set beforehand. It may run only
// once, because the start is added in place: offset 0x10 in a segment starting at 0x2000 becomes
// 0x2010, and a second run would add 0x2000 again.
void resolveSymbols(LinkRun& run) {
    for (Symbol* symbol = run.firstSymbol; symbol; symbol = symbol->next) {
        if (symbol->state == Public) {
            if (symbol->segment) {
                symbol->value += symbol->segment->start;
                symbol->kind = symbol->segment->kind;
            } else {
                symbol->kind = Absolute;
            }
        } else if (symbol->state == Undefined) {
            // Imports are tried only for names still undefined, so a public definition takes
            // precedence over an import of the same name.
            if (ImportName* import = findImportName(run, symbol->name())) {
                symbol->state = Imported;
                symbol->import = import;
            } else {
                report(run, Msg::UnresolvedExternal, {symbol->name()});
            }
        }
    }
}

}  // namespace linker
