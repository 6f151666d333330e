// A bounds-checked cursor over the contents of one object record, shared by
// pass one and the link pass. A field that would run past the contents ends
// the run with message 10; the place printed is the file offset just past
// the record's contents.
#pragma once

#include <string_view>

#include "linker/link.h"

namespace linker {

struct RecordCursor {
    LinkRun& run;
    InputFile& file;
    const uint8_t* at;
    int remaining;
    uint8_t type;

    bool atEnd() const { return remaining <= 0; }
    void need(int count) {
        if (remaining < count) fieldPastEnd();
    }
    void fieldPastEnd();  // message 10: ends the run
    uint8_t byte() {
        need(1);
        --remaining;
        return *at++;
    }
    uint16_t word();
    uint32_t dword();
    uint32_t offset(bool wide) { return wide ? dword() : word(); }
    uint16_t index();
    std::string_view name();
};

// Ends the run with message 11 when `index` is not an entry of a table of
// `count` entries (1-based).
void checkIndex(LinkRun& run, InputFile& file, uint32_t index, std::size_t count, const char* table);

}  // namespace linker
