// A small model of the make utility, enough to carry out the rows that a
// generated make file uses to build its linker input file: macro
// definitions (with $+ ... $- expanded at once), the !define, !ifdef,
// !ifndef, !ifeq, !else and !endif directives, rules with their command
// lines, and the commands "if exist X del X", "%append FILE TEXT" and
// "for %i in (LIST) do COMMAND". $(%NAME) reads the environment, $^& is the
// base name of the rule's target.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace miniwmake {

struct Rule {
    std::string target;
    std::vector<std::string> commands;  // as written, macros not yet expanded
};

struct Make {
    std::map<std::string, std::string> macros;  // names as written (the kit's are lower case)
    std::map<std::string, std::string> environment;
    std::vector<Rule> rules;
};

// Reads one make file's text (CR LF or LF line ends) into the state; files
// read one after another share their macros, as MAKEINIT and the make file do.
void readMakefile(Make& make, const std::string& text);

// Expands macros in a text, for the rule with the given target.
std::string expand(const Make& make, const std::string& text, const std::string& target);

// Runs the commands of the rule whose target is `target` (case-blind) in
// the directory; returns false when there is no such rule or a command is
// not understood.
bool runRule(const Make& make, const std::string& target, const std::filesystem::path& directory);

}  // namespace miniwmake
