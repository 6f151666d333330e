// The generated object modules of synthetic_link.h.
#include "tests/support/synthetic_link.h"

#include <vector>

namespace testsupport {

// Generates modules that refer to one another by computed names, so each can be built alone and
// still match the others. The naming function is the link between them: a module uses it both for
// its own publics and for the externals it expects elsewhere. For that to hold, all modules of a
// link need the same shape and module count, and a shape needs at least as many publics as
// externals.
std::string syntheticPublic(int module, int index) {
    return "p" + std::to_string(module) + "_" + std::to_string(index);
}

omf::ObjectFile syntheticModule(int m, int modules, const SyntheticShape& shape) {
    constexpr uint32_t kRecordSize = 1024;
    omf::ObjectFile o;
    o.theadr("m" + std::to_string(m)).comment386().lnames({"CODE", "_TEXT", "DATA", "_DATA"});
    o.segdef(omf::segmentAttributes(5, 2), uint32_t(shape.codeRecords) * kRecordSize, 2, 1, true)
        .segdef(omf::segmentAttributes(5, 2), shape.dataSize, 4, 3, true);
    std::vector<omf::ObjectFile::Public> publics;
    for (int i = 0; i < shape.publics; ++i) publics.push_back({syntheticPublic(m, i), uint32_t(i * 32)});
    if (m == 0) {
        publics.push_back({"_Prelude", 0});
        publics.push_back({"_Stop", 4});
    }
    o.pubdef(1, publics, true);
    // The import goes first and so is external 1; the external for k has index k + 2.
    std::vector<std::string> externals = {"ImportedFn"};
    for (int k = 0; k < shape.externals; ++k)
        externals.push_back(syntheticPublic((m + 1 + k * shape.externalStride) % modules, k));
    o.extdef(externals);
    for (int r = 0; r < shape.codeRecords; ++r) {
        omf::Bytes code(kRecordSize, 0x90);
        if (shape.codeByte)
            for (std::size_t i = 0; i < code.size(); ++i) code[i] = shape.codeByte(i, m, r);
        // The data record must come right before its fix-ups, whose offsets count from the start
        // of this record.
        o.ledata(1, uint32_t(r) * kRecordSize, code, true);
        std::vector<omf::Bytes> fixups;
        for (int f = 0; f < shape.fixupsPerRecord; ++f) {
            omf::Fixup fix;
            // With 60 fix-ups the last offset is 59 * 12 + 1 = 709, well inside the 1024-byte
            // record and the 1023 limit of the field.
            fix.dataOffset = uint16_t(f * 12 + 1);
            if (f % 3 == 1) {  // the module's own data
                fix.targetMethod = 0;
                fix.targetIndex = 2;
                fix.hasDisplacement = true;
                fix.displacement = uint32_t(f * 4);
            } else {  // a call to another module's public (external 2...), or to the import (external 1)
                fix.segmentRelative = false;
                fix.targetMethod = 2;
                // With 16 externals, f = 3 gives index 5, and f = 18 wraps round to 2 + 2 = 4; f =
                // 2 gives the import.
                fix.targetIndex = uint16_t(f % 3 == 0 ? 2 + f % shape.externals : 1);
            }
            fixups.push_back(omf::encodeFixup(fix));
        }
        o.fixupp(fixups);
    }
    omf::Bytes data(shape.dataSize, 0x11);
    if (shape.dataByte)
        for (std::size_t i = 0; i < data.size(); ++i) data[i] = shape.dataByte(i, m);
    o.ledata(2, 0, data, true).modend();
    return o;
}

}  // namespace testsupport
