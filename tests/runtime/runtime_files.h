// Readers the runtime tests share: the host library's table as the tests
// read it (independently of the generator), the names of an import list,
// the symbols of an ELF object and of an OMF object, and running a compiler
// with its messages kept.
#pragma once

#include <set>
#include <string>
#include <vector>

namespace runtime_test {

struct TableEntry {
    std::string library, name, kind, header, binding, declaration;
};

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& text);

// The rows of hostlib.tsv: every line that is not empty or a '#' comment.
std::vector<TableEntry> readTable(const std::string& path);

// The names of an import list: the words of its lines that are not comments.
std::vector<std::string> importNames(const std::string& text);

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

// Runs a program with the given words in the current directory; its standard
// output and standard error both land in `output`. Returns the exit status.
int run(const std::vector<std::string>& words, std::string& output);

}  // namespace runtime_test
