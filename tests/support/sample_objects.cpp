// The sample object modules of sample_objects.h.
#include "tests/support/sample_objects.h"

namespace samples {

// Builds small modules record by record on a common start, whose four names take indices 1 to 4,
// so the first further name is 5. Segments, publics and externals are likewise referred to by
// their 1-based order of definition, so reordering records changes what the later indices mean.
// Each fix-up record follows the code data it patches and comes before the next data record.
omf::ObjectFile moduleStart(const std::string& name, const std::vector<std::string>& moreNames) {
    omf::ObjectFile object;
    std::vector<std::string> names = {"CODE", "_TEXT", "DATA", "_DATA"};
    names.insert(names.end(), moreNames.begin(), moreNames.end());
    object.theadr(name).comment386().lnames(names);
    return object;
}

omf::ObjectFile helloObject() {
    omf::ObjectFile o = moduleStart("hello", {"DGROUP"});
    // The length 12 is the code below: a 5-byte call, a 5-byte load and two 1-byte returns.
    o.segdef(omf::segmentAttributes(5, 2), 12, 2, 1, true)
        .segdef(omf::segmentAttributes(5, 2), 8, 4, 3, true)
        .grpdef(5, {2})
        .pubdef(1, {{"_Prelude", 0}, {"_Stop", 11}}, true)
        .pubdef(2, {{"counter", 4}}, true)
        .extdef({"ImportedFn", "counter"})
        .ledata(1, 0, {0xE8, 0, 0, 0, 0, 0xA1, 0, 0, 0, 0, 0xC3, 0xC3}, true);
    omf::Fixup call;
    call.segmentRelative = false;
    // The call's opcode is at 0, so its 4-byte operand starts at 1; the load's opcode is at 5 and
    // its operand at 6.
    call.dataOffset = 1;
    call.frameMethod = 5;
    call.targetMethod = 2;
    call.targetIndex = 1;
    omf::Fixup load;
    load.dataOffset = 6;
    load.frameMethod = 1;
    load.frameIndex = 1;
    load.targetMethod = 2;
    // External 2 is counter, which this module also defines as a public.
    load.targetIndex = 2;
    o.fixupp({omf::encodeFixup(call), omf::encodeFixup(load)}).ledata(2, 0, {1, 0, 0, 0, 0x2A, 0, 0, 0}, true).modend();
    return o;
}

omf::ObjectFile sharedObject() {
    omf::ObjectFile o = moduleStart("lib");
    o.segdef(omf::segmentAttributes(5, 2), 7, 2, 1, true)
        .segdef(omf::segmentAttributes(5, 2), 4, 4, 3, true)
        .pubdef(1, {{"_Prelude", 5}, {"_Stop", 6}}, true)
        .pubdef(2, {{"value", 0}}, true)
        .ledata(1, 0, {0xA1, 0, 0, 0, 0, 0xC3, 0xC3}, true);
    omf::Fixup load;
    load.dataOffset = 1;
    load.frameMethod = 5;
    // Method 0 targets a segment by index, here the data segment; value lies at its offset 0, so
    // no displacement is needed.
    load.targetMethod = 0;
    load.targetIndex = 2;
    o.fixupp({omf::encodeFixup(load)}).ledata(2, 0, {0x2A, 0, 0, 0}, true).modend();
    return o;
}

}  // namespace samples
