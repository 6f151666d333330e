// Readers the runtime tests share: the host library's table as the tests
// read it (independently of the generator), the names of an import list,
// the symbols of an ELF object and of an OMF object, running a program with
// its messages kept, and the compilers modules are built with.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "tests/support/import_list.h"
#include "tests/support/scratch.h"

namespace runtime_test {

struct TableEntry {
    std::string library, name, kind, header, binding, declaration;
};

// Throws when the file cannot be read.
std::string readFile(const std::string& path);
using testsupport::writeFile;

// The rows of hostlib.tsv: every line that is not empty or a '#' comment.
std::vector<TableEntry> readTable(const std::string& path);

// The names of an import list.
using testsupport::importNames;

// The global symbols an ELF32 relocatable object leaves undefined, and those
// it defines.
struct ElfSymbols {
    std::set<std::string> undefined, defined;
};
ElfSymbols elfSymbols(const std::string& bytes);

// The public and external names of an OMF object.
struct OmfSymbols {
    std::set<std::string> publics, externals;
};
OmfSymbols omfSymbols(const std::string& bytes);

// Runs a program (words[0], a path) with the other words as its arguments in
// the current directory; its standard output and standard error both land
// in `output`. Returns the exit status (-1 when a signal ended it).
int run(const std::vector<std::string>& words, std::string& output);

// The compilers modules are built with here: gcc, and clang when there is one.
std::vector<std::string> compilers();

}  // namespace runtime_test
