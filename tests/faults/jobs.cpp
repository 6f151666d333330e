// Inputs of the fault and kill tests' jobs.
#include "jobs.h"

#include <stdexcept>

#include "tests/support/scratch.h"
#include "tests/support/synthetic_link.h"

namespace faults {

namespace {

// The keys become the names that restore writes, so they must match the names the linker is given.
Tree helloFiles() {
    const fs::path dir = NASM_HELLO_DIR;
    return {{"HELLO.DEF", readFile(dir / "HELLO.DEF")}, {"HELLO.OBJ", readFile(dir / "HELLO.OBJ")}};
}

// The generated link's shape: code that calls publics of other modules and
// an import and refers to its own data, and data of varied bytes (so packing
// has work).
testsupport::SyntheticShape linkShape() {
    testsupport::SyntheticShape shape;
    shape.publics = 40;
    shape.externals = 16;
    shape.externalStride = 7;
    shape.codeRecords = 2;
    shape.fixupsPerRecord = 60;
    shape.dataSize = 1024;
    // Every twelfth byte is 0xE8. The others are reduced to 0 to 63, so that value occurs nowhere
    // else. Both formulas depend on their indexes alone, which makes the generated files the same
    // on each call.
    shape.codeByte = [](std::size_t i, int m, int r) { return uint8_t(i % 12 == 0 ? 0xE8 : (i * 7 + m + r) % 64); };
    shape.dataByte = [](std::size_t i, int m) { return uint8_t((i * i + m) % 251); };
    return shape;
}

}  // namespace

Tree helloLinkInputs() { return helloFiles(); }

// Produces M0.OBJ and so on, the list naming them, and a BIG.DEF that reads the list through
// "@OBJS.LST"; that name and the tree's key must change together.
Tree syntheticLinkInputs(int modules) {
    Tree tree;
    const testsupport::SyntheticShape shape = linkShape();
    std::string list;
    for (int m = 0; m < modules; ++m) {
        std::string name = "M" + std::to_string(m) + ".OBJ";
        tree[name] = testsupport::syntheticModule(m, modules, shape).text();
        // Lines after the first start with a space: two modules give "M0.OBJ", a line end, then "
        // M1.OBJ" and a line end.
        list += (m ? " " : "") + name + "\r\n";
    }
    tree["OBJS.LST"] = list;
    tree["BIG.DEF"] =
        "OUTPUT big\r\nINPUT @OBJS.LST\r\nDESCRIPTION \"Generated module\"\r\nIMPORT ImportedFn\r\n"
        "VERSION 1,0\r\nDATE 1,1,2026\r\nMAP\r\n";
    return tree;
}

// Links in a scratch directory of its own, without any disturbance. Failure is thrown because
// ASSERT macros cannot be used in a function that returns a value. For "BIG" the result is read
// from BIG.HLM.
std::string linkedModule(const Tree& inputs, const std::string& name) {
    testsupport::ScratchDir scratch;
    restore(scratch.path(), inputs);
    Job link{HLMLINKR_PATH, {name}, {}, "", inputs, "", {}, nullptr};
    Outcome outcome = run(link, scratch.path(), {});
    if (outcome.status != 0) throw std::runtime_error("link of " + name + " failed: " + outcome.output);
    return readFile(scratch.path() / (name + ".HLM"));
}

// Packs the bytes by way of a file, since the packer is run as a separate program, and throws with
// its output if it fails.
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
