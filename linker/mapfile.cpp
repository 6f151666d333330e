// The map file: a text report of the module's header values, its segments,
// groups and publics (by name and by address), each object module's
// segments, groups and externals, and the relocation, import and export
// items. It has its own output, written under a temporary name and put in
// place when complete, like the module. The two symbol orders come from
// one in-place quicksort of the symbol list whose exchanges decide the order
// of names that compare equal.
#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "linker/mapfile.h"
#include "linker/module_writer.h"

namespace linker {

namespace {

// Text reaches the file through put, which keeps position equal to the offset of the next byte to
// write. A direct call to bufferedOutput from a section would have to advance position too, or the
// next piece would be written at a wrong offset.
struct MapWriter {
    LinkRun& run;
    OutputFile& out;
    uint32_t position = 0;
    // Both bases stay zero for module types that loadBases has no case for, so the addresses
    // printed are then plain image offsets.
    uint32_t codeBase = 0, dataBase = 0;

    void put(const std::string& text) {
        // Pieces are short; long ones go in window-sized parts.
        for (std::size_t done = 0; done < text.size();) {
            // A text of 10000 bytes goes out as 4096, 4096 and 1808 bytes; an empty text writes
            // nothing.
            uint32_t piece = uint32_t(std::min<std::size_t>(4096, text.size() - done));
            bufferedOutput(run, out, position, text.data() + done, piece);
            position += piece;
            done += piece;
        }
    }
    void print(const char* format, MessageArgs args = {}) { put(formatText(format, args)); }
};

const char* kindName(ImageKind kind) {
    return messageText(kind == Data ? Msg::MapData : kind == Code ? Msg::MapCode : Msg::MapAbsoluteKind);
}
// Has two words only: a kind other than Data gets the code word, where kindName above tells three
// kinds apart.
const char* twoKindName(ImageKind kind) { return messageText(kind == Data ? Msg::MapData : Msg::MapCode); }

const char* alignmentName(uint8_t attributes) {
    // Alignment 7 has no word: its column stays blank.
    static const Msg names[7] = {
        Msg::MapAbsoluteAlignment, Msg::MapByte, Msg::MapWord, Msg::MapPara, Msg::MapPage, Msg::MapDword, Msg::Map4K};
    uint8_t alignment = segmentAlignment(attributes);
    // The bound check keeps value 7 from reading past the seven entries of the table.
    return alignment < 7 ? messageText(names[alignment]) : "    ";
}

const char* combineName(uint8_t attributes) {
    // Combine types 1 and 3 have no word: their column stays blank.
    switch (segmentCombine(attributes)) {
    case 0: return messageText(Msg::MapPrivate);
    case 2:
    case 4:
    case 7: return messageText(Msg::MapPublic);
    case 5: return messageText(Msg::MapStack);
    case 6: return messageText(Msg::MapCommon);
    default: return "       ";
    }
}

// Rounds up to a multiple of 4096 by adding 4095 and clearing the low 12 bits: 0x1001 becomes
// 0x2000, while 0x1000 and 0 stay as they are.
uint32_t alignPage(uint32_t value) { return (value + 4095) & ~uint32_t(4095); }

void loadBases(LinkRun& run, MapWriter& map) {
    uint32_t type = run.header.moduleType;
    uint32_t code = run.codeImageLength;
    switch (type) {
    case 6:
        // A code start of zero counts as not given and selects the default base.
        map.codeBase = run.codeStart ? run.codeStart : 0x00100000;
        // Data follows the code on the next page. With the default base and a code length of
        // 0x2345, the sum 0x00102345 gives a data base of 0x00103000.
        map.dataBase = alignPage(code + map.codeBase);
        break;
    case 7:
        map.codeBase = run.codeStart ? run.codeStart : 0xF0000000;
        // Here the data base is counted from 0x00100000 and not from codeBase, so a given code
        // start moves the code addresses alone.
        map.dataBase = alignPage(code + 0x00100000);
        break;
    case 10:
        // This type uses a fixed base and does not look at run.codeStart.
        map.codeBase = 0x00200000;
        map.dataBase = alignPage(code + 0x00200000);
        break;
    default: break;
    }
}

// --- List sort ----------------------------------------------------------------

int compareNames(const Symbol& a, const Symbol& b) {
    // Folds the ASCII letters only, so the order does not depend on the locale. The callers pass
    // unsigned char so that bytes above 127 sort after the ASCII ones and not before them.
    auto fold = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
    std::string_view x = a.name();
    std::string_view y = b.name();
    std::size_t n = std::min(x.size(), y.size());
    for (std::size_t i = 0; i < n; ++i) {
        int cx = fold(static_cast<unsigned char>(x[i])), cy = fold(static_cast<unsigned char>(y[i]));
        if (cx != cy) return cx < cy ? -1 : 1;
    }
    // When one name is the beginning of the other apart from case, the shorter comes first: "ab"
    // precedes "ABC".
    if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
    // Names that differ only in case fall back to byte order, which puts "ABC" before "abc". The
    // result is 0 only for identical names.
    int exact = std::memcmp(x.data(), y.data(), n);
    return exact < 0 ? -1 : exact > 0 ? 1 : 0;
}

// Orders by the numeric value of the kind first, so the by-address list comes out grouped by kind
// and ascending within each. Two symbols with the same kind and value compare equal, and the
// exchanges of the sort decide their order.
int compareAddresses(const Symbol& a, const Symbol& b) {
    if (a.kind != b.kind) return a.kind < b.kind ? -1 : 1;
    if (a.value != b.value) return a.value < b.value ? -1 : 1;
    return 0;
}

// Exchanges the places of two distinct nodes of the symbol list.
void exchange(LinkRun& run, Symbol* a, Symbol* b) {
    // Neighbours need their own case: the general code below would take b as a's old next and a as
    // b's old previous, and so link each node to itself.
    if (a->next == b) {  // neighbours: ... p a b n ...
        Symbol *p = a->previous, *n = b->next;
        b->previous = p;
        b->next = a;
        a->previous = b;
        a->next = n;
        (p ? p->next : run.firstSymbol) = b;
        (n ? n->previous : run.lastSymbol) = a;
        return;
    }
    // The mirrored case is turned round; the nested call then finds a->next == b and goes no
    // deeper.
    if (b->next == a) return exchange(run, b, a);
    // The four outer neighbours are read before any link changes. With a single node between a and
    // b, an and bp are that same node, and the updates below set its previous and next links
    // separately.
    Symbol *ap = a->previous, *an = a->next, *bp = b->previous, *bn = b->next;
    a->previous = bp;
    a->next = bn;
    b->previous = ap;
    b->next = an;
    (ap ? ap->next : run.firstSymbol) = b;
    (an ? an->previous : run.lastSymbol) = b;
    (bp ? bp->next : run.firstSymbol) = a;
    (bn ? bn->previous : run.lastSymbol) = a;
}

// Partitions the range [first, last] around its middle node and returns the
// node where the right part starts; `first` and `last` follow the exchanges.
Symbol* partitionRange(LinkRun& run, Symbol*& first, Symbol*& last, SymbolCompare compare) {
    Symbol* left = first;
    Symbol* right = last;
    // Finds the middle without an index by walking both ends toward each other. The left cursor
    // steps first, so of four nodes the third is chosen, and of two the second. The pivot is
    // therefore not the first node of a range with two or more.
    for (;;) {
        if (left == right) break;
        left = left->next;
        if (left == right) break;
        right = right->previous;
    }
    // The pivot is held as a node, not as a place. Exchanges relink nodes and leave their contents
    // alone, so the comparisons go on using the same symbol even after it has moved.
    Symbol* pivot = left;

    left = first;
    right = last;
    for (;;) {
        bool done = false;
        // Both scans use strict comparisons, so nodes equal to the pivot stop the cursors and are
        // exchanged as well. Changing this to <= or >= would change the order of equal symbols and
        // could carry a cursor past the pivot.
        while (compare(*left, *pivot) < 0) {
            left = left->next;
            if (left == right) {
                done = true;
                break;
            }
        }
        if (done) break;
        while (compare(*right, *pivot) > 0) {
            right = right->previous;
            if (right == left) {
                done = true;
                break;
            }
        }
        if (done) break;
        Symbol* formerLeft = left;
        Symbol* formerRight = right;
        exchange(run, formerLeft, formerRight);
        // The ends must name the nodes now standing at the ends of the range, because sortList
        // builds the two parts from them. For 3 1 2 the pivot is 1; exchanging 3 and 1 gives 1 3
        // 2, first becomes node 1, and node 3 is returned as the split.
        if (formerLeft == first) first = formerRight;
        if (formerRight == last) last = formerLeft;
        // The right cursor stays on the right place (now the former left
        // node); the left cursor moves on from the left place.
        right = formerLeft;
        left = formerRight->next;
        // True at once when the two exchanged nodes were neighbours.
        if (left == right) break;
    }
    return left;
}

void sortList(LinkRun& run, SymbolCompare compare) {
    if (!run.firstSymbol || run.firstSymbol == run.lastSymbol) return;
    // Ranges still to sort. The two parts of a range are disjoint, so the
    // order in which they are sorted does not change the result; keeping them
    // in a list rather than on the call stack makes unbalanced partitions of
    // a long list safe.
    std::vector<std::pair<Symbol*, Symbol*>> pending{{run.firstSymbol, run.lastSymbol}};
    while (!pending.empty()) {
        // The pair is copied out before it is popped, and partitionRange then updates these copies
        // through its reference parameters.
        auto [first, last] = pending.back();
        pending.pop_back();
        Symbol* split = partitionRange(run, first, last, compare);
        // Parts of one node are dropped. The split lies after first, so each part is shorter than
        // its range and the loop ends. Waiting pairs stay valid because exchanges only permute
        // nodes inside the range being partitioned.
        if (split != last) pending.emplace_back(split, last);
        if (split != first && split->previous != first) pending.emplace_back(first, split->previous);
    }
}

// --- Sections -----------------------------------------------------------------

void writeNameColumns(MapWriter& map, const std::vector<std::string_view>& names, const char* format,
                      const char* lineStart) {
    // Five names give a full line of three and a line of two, which the check after the loop
    // closes. Three names need no extra line end, and no names write nothing at all.
    std::size_t count = 0;
    for (std::string_view name : names) {
        if (count % 3 == 0) map.put(lineStart);
        map.print(format, {name});
        if (++count % 3 == 0) map.put("\r\n");
    }
    if (count % 3) map.put("\r\n");
}

void writePublicLine(MapWriter& map, const Symbol& symbol) {
    // The stored value is relative to its image; with a code base of 0x00100000, a code symbol of
    // value 0x234 prints as 00100234.
    uint32_t address = symbol.value + (symbol.kind == Data ? map.dataBase : map.codeBase);
    map.print("  %s %08lX %-32.32s    (%s)\r\n",
              {kindName(symbol.kind), address, symbol.name(), symbol.module ? symbol.module->moduleName : ""});
}

void writeSegmentTables(LinkRun& run, MapWriter& map) {
    if (!run.firstSegment) return;
    for (ImageKind kind : {Code, Data}) {
        map.put(messageText(kind == Code ? Msg::MapCodeSegmentTable : Msg::MapDataSegmentTable));
        for (Segment* s = run.firstSegment; s; s = s->next) {
            // The first pass takes the code segments and the second all others, so each segment is
            // listed once. The start printed here has no load base added, unlike in writeModules.
            if ((s->kind == Code) != (kind == Code)) continue;
            map.print("%08lX %08lX  %s %s  %-20.20s %-.20s\r\n", {s->start, s->length, alignmentName(s->attributes),
                                                                  combineName(s->attributes), s->name, s->className});
        }
    }
}

void writeGroups(LinkRun& run, MapWriter& map) {
    if (!run.groups) return;
    map.put(messageText(Msg::MapGroups));
    for (Group* group = run.groups; group; group = group->next) {
        map.print("     %-20.20s (%s %s)\r\n", {group->name, messageText(Msg::MapType), twoKindName(group->kind)});
        std::vector<std::string_view> names;
        for (Segment* segment : group->segments) names.push_back(segment->name);
        writeNameColumns(map, names, "          %-20.20s", "");
    }
}

void writePublics(LinkRun& run, MapWriter& map) {
    if (!run.firstSymbol) return;
    // Sorting relinks the shared list in run itself, so the symbols are left in address order when
    // this function returns.
    sortSymbolList(run, compareSymbolNames);
    map.put(messageText(Msg::MapPublicsByName));
    for (Symbol* symbol = run.firstSymbol; symbol; symbol = symbol->next) {
        // Only this listing shows symbols that are not public; a state other than Public or
        // Imported is printed as undefined.
        if (symbol->state == Public)
            writePublicLine(map, *symbol);
        else
            map.print("                %-32.32s %s\r\n",
                      {symbol->name(), messageText(symbol->state == Imported ? Msg::MapImported : Msg::MapUndefined)});
    }
    // This sort starts from the name order left by the first one, so that order has a part in how
    // publics with equal addresses end up.
    sortSymbolList(run, compareSymbolAddresses);
    map.put(messageText(Msg::MapPublicsByAddress));
    for (Symbol* symbol = run.firstSymbol; symbol; symbol = symbol->next)
        if (symbol->state == Public) writePublicLine(map, *symbol);
}

void writeModules(LinkRun& run, MapWriter& map) {
    for (InputFile* file = run.inputFiles; file; file = file->next) {
        map.print(messageText(Msg::MapModule), {file->path, file->moduleName});
        map.put(messageText(Msg::MapModuleSegments));
        for (Segment* s : file->segmentTable)
            map.print("    %-20.20s %08X %08X\r\n",
                      {s->name, s->start + (s->kind == Code ? map.codeBase : map.dataBase), s->length});
        if (file->segmentTable.size() % 3) map.put("\r\n");
        map.put(messageText(Msg::MapModuleGroups));
        std::vector<std::string_view> names;
        for (Group* group : file->groupTable) names.push_back(group->name);
        writeNameColumns(map, names, "    %-20.20s", "");
        map.put(messageText(Msg::MapModuleExternals));
        // The vector still holds the group names just written.
        names.clear();
        for (Symbol* symbol : file->externalTable) names.push_back(symbol->name());
        writeNameColumns(map, names, "%-24.24s ", "    ");
    }
}

void writeItems(LinkRun& run, MapWriter& map) {
    if (!run.relocationItems.empty()) {
        map.put(messageText(Msg::MapRelocationItems));
        unsigned count = 0;
        // Goes from the last item to the first. The test comes before the decrement, so three
        // items give indexes 2, 1 and 0 and the unsigned index is not used after it wraps.
        for (std::size_t i = run.relocationItems.size(); i-- > 0;) {
            const RelocationItem* item = &run.relocationItems[i];
            // The full map lists each item; otherwise only the count below is written, which
            // covers all items either way.
            if (run.fullMap)
                map.print("%s %08lX (add %s load base)\r\n",
                          {twoKindName(item->locationKind()), unsigned(item->locationOffset),
                           twoKindName(item->targetKind())});
            ++count;
        }
        map.print(messageText(Msg::MapRelocationCount), {count});
    }
    if (run.importNames) {
        map.put(messageText(Msg::MapImportItems));
        unsigned count = 0;
        for (ImportName* import = run.importNames; import; import = import->next) {
            map.print("  %-32.32s", {import->name});
            // The name was written without a line end, so both branches must supply one. An import
            // with fixups gets it even when the full map is off and no fixup lines follow.
            if (import->fixups.empty()) {
                map.print(" %s\r\n", {messageText(Msg::MapNotReferenced)});
            } else {
                map.put("\r\n");
                if (run.fullMap)
                    for (std::size_t i = import->fixups.size(); i-- > 0;) {
                        const ImportFixup* fixup = &import->fixups[i];
                        map.print(
                            "     %s %08lX  %s\r\n",
                            {twoKindName(fixup->locationKind()), unsigned(fixup->locationOffset),
                             messageText(fixup->segmentRelative ? Msg::MapAbsoluteFixup : Msg::MapRelativeFixup)});
                    }
            }
            ++count;
        }
        map.print(messageText(Msg::MapImportCount), {count});
    }
    if (run.exportNames) {
        map.put(messageText(Msg::MapExportItems));
        unsigned count = 0;
        for (ExportName* name = run.exportNames; name; name = name->next) {
            map.print("  %-32.32s", {name->name});
            // An export without a symbol must be caught before kind and value are read. The value
            // is printed without a load base, unlike in the lists of publics.
            if (name->symbol)
                map.print("  %s %08lX\r\n", {kindName(name->symbol->kind), name->symbol->value});
            else
                map.print(" %s\r\n", {messageText(Msg::MapUnresolved)});
            ++count;
        }
        map.print(messageText(Msg::MapExportCount), {count});
    }
}

}  // namespace

// The working functions have internal linkage, so these three wrappers are what other sources can
// call.
int compareSymbolNames(const Symbol& a, const Symbol& b) { return compareNames(a, b); }
int compareSymbolAddresses(const Symbol& a, const Symbol& b) { return compareAddresses(a, b); }
void sortSymbolList(LinkRun& run, SymbolCompare compare) { sortList(run, compare); }

namespace {

// Makes the map the output a FATAL report discards while it is written.
struct ActiveMap {
    LinkRun& run;
    ActiveMap(LinkRun& r, OutputFile& map) : run(r) { run.mapOutput = &map; }
    // Clears the pointer on every way out of the scope, so run does not keep the address of a
    // local OutputFile that is gone.
    ~ActiveMap() { run.mapOutput = nullptr; }
};

}  // namespace

void writeMapFile(LinkRun& run) {
    OutputFile mapFile;
    if (openOutput(mapFile, run.mapPath, false) != 0) {
        report(run, Msg::CantOpenFile, Error, 14, {run.mapPath, -1});
        return;
    }
    // Registered only once the open has succeeded, and declared after mapFile so that it is
    // destroyed first, while the file object still exists.
    ActiveMap active(run, mapFile);
    MapWriter map{run, mapFile};
    // Must come before the sections, which add these bases to the addresses they print.
    loadBases(run, map);
    map.print(messageText(Msg::MapTitle), {moduleFileName(run.outputPath)});
    // A revision alone does not bring out this line; the major or minor number must be nonzero.
    if (run.versionMajor || run.versionMinor) {
        // Revision 1 becomes 'A' (64 + 1) and 2 becomes 'B'; zero leaves a blank in that column.
        char revision = run.versionRevision ? char(64 + run.versionRevision) : ' ';
        map.print(
            "Version: %lu.%02lu%c  (%02lu\\%02lu\\%02lu)\r\n\r\n",
            {run.versionMajor, run.versionMinor, revision, run.versionMonth, run.versionDay, run.versionYear % 100});
    }

    map.print(messageText(Msg::MapStartProcedure), {run.startName});
    map.print(messageText(Msg::MapExitProcedure), {run.exitName});
    if (!run.checkName.empty())
        map.print(messageText(Msg::MapCheckProcedure), {run.checkName});
    else
        map.put(messageText(Msg::MapNoCheckProcedure));
    if (run.moduleDependencies) {
        map.put(messageText(Msg::MapDependencies));
        unsigned count = 0;
        for (ModuleDependency* d = run.moduleDependencies; d; d = d->next, ++count) map.print("  %-32.32s", {d->name});
        map.print(messageText(Msg::MapDependencyCount), {count});
    }
    writeSegmentTables(run, map);
    writeGroups(run, map);
    // This reorders the symbol list; the sections after it read other lists and tables, so they do
    // not depend on that order.
    writePublics(run, map);
    writeModules(run, map);
    writeItems(run, map);
    // The totals are read at this point, so an error or warning counted later does not show in the
    // map.
    map.print(messageText(Msg::Summary), {run.errorCount, run.warningCount});
    // Comes after the last put, while the map is still registered as run.mapOutput.
    finishOutput(run, mapFile, true);
}

}  // namespace linker
