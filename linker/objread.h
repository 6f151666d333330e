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
    [[noreturn]] void fieldPastEnd();  // message 10: ends the run
    uint8_t byte() {
        need(1);
        --remaining;
        return *at++;
    }
    uint16_t word() {
        need(2);
        uint16_t value = uint16_t(at[0] | at[1] << 8);
        at += 2;
        remaining -= 2;
        return value;
    }
    uint32_t dword() {
        need(4);
        uint32_t value = format::getU32(at);
        at += 4;
        remaining -= 4;
        return value;
    }
    uint32_t offset(bool wide) { return wide ? dword() : word(); }
    // One or two bytes: below 128 the index itself, else 15 bits high byte first.
    uint16_t index() {
        need(1);
        uint16_t value = *at;
        if (value < 128) {
            ++at;
            --remaining;
            return value;
        }
        need(2);
        value = uint16_t(((value & 127) << 8) | at[1]);
        at += 2;
        remaining -= 2;
        return value;
    }
    std::string_view name();
};

// Ends the run with message 11 when `index` is not an entry of a table of
// `count` entries (1-based).
void checkIndex(LinkRun& run, InputFile& file, uint32_t index, std::size_t count, const char* table);

// The type byte and length field of the record at `recordOffset` of the
// current input, shared by pass one and the link pass. A length of 0 ends the
// run with message 9.
struct RecordHead {
    uint8_t type = 0;
    uint16_t length = 0;
};
RecordHead readRecordHead(LinkRun& run, InputFile& file, uint32_t recordOffset);

}  // namespace linker
