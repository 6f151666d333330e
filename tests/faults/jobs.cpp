// Inputs of the fault and kill tests' jobs.
#include "jobs.h"

#include <stdexcept>

#include "omf_builder.h"
#include "tests/support/scratch.h"

namespace faults {

namespace {

Tree helloFiles() {
    const fs::path dir = NASM_HELLO_DIR;
    return {{"HELLO.DEF", readFile(dir / "HELLO.DEF")}, {"HELLO.OBJ", readFile(dir / "HELLO.OBJ")}};
}

std::string publicName(int module, int index) { return "p" + std::to_string(module) + "_" + std::to_string(index); }

// One module: code that calls publics of other modules and an import and
// refers to its own data, and data of varied bytes (so packing has work).
omf::ObjectFile syntheticModule(int m, int modules) {
    constexpr int publics = 40, externals = 16, records = 2, fixupsPerRecord = 60;
    omf::ObjectFile o;
    o.theadr("m" + std::to_string(m)).comment386().lnames({"CODE", "_TEXT", "DATA", "_DATA"});
    o.segdef(omf::segmentAttributes(5, 2), records * 1024, 2, 1, true)
        .segdef(omf::segmentAttributes(5, 2), 1024, 4, 3, true);
    std::vector<omf::ObjectFile::Public> names;
    for (int i = 0; i < publics; ++i) names.push_back({publicName(m, i), uint32_t(i * 32)});
    if (m == 0) {
        names.push_back({"_Prelude", 0});
        names.push_back({"_Stop", 4});
    }
    o.pubdef(1, names, true);
    std::vector<std::string> wanted = {"ImportedFn"};
    for (int k = 0; k < externals; ++k) wanted.push_back(publicName((m + 1 + k * 7) % modules, k));
    o.extdef(wanted);
    for (int r = 0; r < records; ++r) {
        omf::Bytes code(1024);
        for (std::size_t i = 0; i < code.size(); ++i) code[i] = uint8_t(i % 12 == 0 ? 0xE8 : (i * 7 + m + r) % 64);
        o.ledata(1, uint32_t(r * 1024), code, true);
        std::vector<omf::Bytes> fixups;
        for (int f = 0; f < fixupsPerRecord; ++f) {
            omf::Fixup fix;
            fix.dataOffset = uint16_t(f * 12 + 1);
            if (f % 3 == 1) {  // the module's own data
                fix.targetMethod = 0;
                fix.targetIndex = 2;
                fix.hasDisplacement = true;
                fix.displacement = uint32_t(f * 4);
            } else {  // a call to another module's public, or to the import
                fix.segmentRelative = false;
                fix.targetMethod = 2;
                fix.targetIndex = uint16_t(f % 3 == 0 ? 2 + f % externals : 1);
            }
            fixups.push_back(omf::encodeFixup(fix));
        }
        o.fixupp(fixups);
    }
    omf::Bytes data(1024);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = uint8_t((i * i + m) % 251);
    o.ledata(2, 0, data, true).modend();
    return o;
}

}  // namespace

Tree helloLinkInputs() { return helloFiles(); }

Tree syntheticLinkInputs(int modules) {
    Tree tree;
    std::string list;
    for (int m = 0; m < modules; ++m) {
        std::string name = "M" + std::to_string(m) + ".OBJ";
        tree[name] = syntheticModule(m, modules).text();
        list += (m ? " " : "") + name + "\r\n";
    }
    tree["OBJS.LST"] = list;
    tree["BIG.DEF"] =
        "OUTPUT big\r\nINPUT @OBJS.LST\r\nDESCRIPTION \"Generated module\"\r\nIMPORT ImportedFn\r\n"
        "VERSION 1,0\r\nDATE 1,1,2026\r\nMAP\r\n";
    return tree;
}

std::string linkedModule(const Tree& inputs, const std::string& name) {
    testsupport::ScratchDir scratch;
    restore(scratch.path(), inputs);
    Job link{HLMLINKR_PATH, {name}, {}, "", inputs, "", {}, nullptr};
    Outcome outcome = run(link, scratch.path(), {});
    if (outcome.status != 0) throw std::runtime_error("link of " + name + " failed: " + outcome.output);
    return readFile(scratch.path() / (name + ".HLM"));
}

std::string packedFile(const std::string& bytes) {
    testsupport::ScratchDir scratch;
    Tree inputs = {{"SOURCE.BIN", bytes}};
    restore(scratch.path(), inputs);
    Job pack{HLMPACK_PATH, {"SOURCE.BIN", "PACKED.BIN"}, {}, "", inputs, "", {}, nullptr};
    Outcome outcome = run(pack, scratch.path(), {});
    if (outcome.status != 0) throw std::runtime_error("pack failed: " + outcome.output);
    return readFile(scratch.path() / "PACKED.BIN");
}

}  // namespace faults
