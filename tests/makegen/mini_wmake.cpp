// The make model of mini_wmake.h.
#include "mini_wmake.h"

#include <algorithm>
#include <fstream>
#include <sstream>

namespace miniwmake {

namespace {

// Models make in two phases: readMakefile turns text into macros and rules, and runRule later
// carries out one rule's commands in a directory. Macro values are mostly stored unexpanded, so a
// reference takes the value its macro has at the time of use. expandDepth and lookup call each
// other to resolve such references, both while reading (conditions and $+ parts) and just before
// runCommand sees a command. The environment therefore has to be filled before the first
// readMakefile call, and every make file has to be read before runRule.
std::string trim(const std::string& text) {
    std::size_t from = text.find_first_not_of(" \t");
    if (from == std::string::npos) return "";
    std::size_t to = text.find_last_not_of(" \t");
    return text.substr(from, to - from + 1);
}

std::string upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Cuts at the first '#', with no quoting or escape. Command lines do not pass through here, so
// they keep their '#'.
std::string stripComment(const std::string& line) {
    std::size_t hash = line.find('#');
    return hash == std::string::npos ? line : line.substr(0, hash);
}

std::string lookup(const Make& make, const std::string& name, const std::string& target, int depth);

// Expands $(...), $^&, $$; $+ and $- are dropped.
std::string expandDepth(const Make& make, const std::string& text, const std::string& target, int depth) {
    // Stops a macro that refers to itself, such as x = $(x). Past 50 nested levels the inner
    // reference becomes empty, while the text around it stays.
    if (depth > 50) return "";
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '$' || i + 1 >= text.size()) {
            out += text[i];
            continue;
        }
        char next = text[i + 1];
        if (next == '(') {
            int level = 1;
            std::size_t j = i + 2;
            // Counts parentheses so that a nested reference stays inside the name. For "$(a$(b))"
            // the level goes 1, 2, 1, 0, j stops at 8, one past the last ')', and the name is the
            // five characters "a$(b)".
            for (; j < text.size() && level > 0; ++j) {
                if (text[j] == '(') ++level;
                if (text[j] == ')') --level;
            }
            // The name is itself expanded first, so with b = 1 the text $(a$(b)) looks up the
            // macro a1.
            std::string name = expandDepth(make, text.substr(i + 2, j - 1 - (i + 2)), target, depth + 1);
            out += lookup(make, name, target, depth + 1);
            i = j - 1;
        } else if (next == '^' && i + 2 < text.size() && text[i + 2] == '&') {
            // Cuts at the last dot: HELLO.EXE gives HELLO, and a target without a dot is used
            // whole.
            std::size_t dot = target.rfind('.');
            out += dot == std::string::npos ? target : target.substr(0, dot);
            i += 2;
        } else if (next == '$') {
            out += '$';
            ++i;
        } else if (next == '+' || next == '-') {
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string lookup(const Make& make, const std::string& name, const std::string& target, int depth) {
    if (!name.empty() && name[0] == '%') {
        // Only the name asked for is folded to upper case, so the keys of the environment map must
        // already be upper case. The value is returned as it stands, without expanding any $ in
        // it.
        auto found = make.environment.find(upper(name.substr(1)));
        return found == make.environment.end() ? "" : found->second;
    }
    auto found = make.macros.find(name);
    return found == make.macros.end() ? "" : expandDepth(make, found->second, target, depth);
}

// A macro value as stored: the parts between $+ and $- expanded now.
std::string immediateParts(const Make& make, const std::string& value) {
    std::string out;
    std::size_t pos = 0;
    while (true) {
        std::size_t start = value.find("$+", pos);
        if (start == std::string::npos) break;
        std::size_t end = value.find("$-", start);
        // Without a closing $- the part runs to the end of the value. The std::min below then
        // keeps pos at the size, since substr throws for a start beyond it.
        if (end == std::string::npos) end = value.size();
        out += value.substr(pos, start - pos);
        // With x = 1, "a $+$(x)$- b" is stored as "a 1 b". The old value is read before the new
        // one is stored, so a macro can extend itself by naming itself between $+ and $-. There is
        // no rule yet, so the target is empty and $^& gives nothing here.
        out += expandDepth(make, value.substr(start + 2, end - start - 2), "", 0);
        pos = std::min(end + 2, value.size());
    }
    return out + value.substr(pos);
}

bool isDefined(const Make& make, const std::string& name) {
    if (!name.empty() && name[0] == '%') return make.environment.count(upper(name.substr(1))) > 0;
    return make.macros.count(name) > 0;
}

std::vector<std::string> words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> out;
    for (std::string word; in >> word;) out.push_back(word);
    return out;
}

bool runCommand(const std::string& command, const std::filesystem::path& directory) {
    std::string line = trim(command);
    if (line.rfind("if exist ", 0) == 0) {
        std::vector<std::string> parts = words(line);
        if (parts.size() != 5 || parts[3] != "del") return false;
        // Removing a file that is not there does nothing and raises no error, which covers the "if
        // exist" condition without a separate test.
        std::filesystem::remove(directory / parts[2]);
        return true;
    }
    if (line.rfind("%append ", 0) == 0) {
        std::string rest = trim(line.substr(8));
        std::size_t blank = rest.find(' ');
        std::string file = rest.substr(0, blank);
        std::string text = blank == std::string::npos ? "" : trim(rest.substr(blank));
        // Append mode lets successive commands build up one file, creating it at the first. Binary
        // mode leaves the CR LF written below unchanged.
        std::ofstream out(directory / file, std::ios::binary | std::ios::app);
        out << text << "\r\n";
        return static_cast<bool>(out);
    }
    if (line.rfind("for %i in (", 0) == 0) {
        std::size_t close = line.find(')');
        std::size_t doAt = line.find(" do ", close);
        if (close == std::string::npos || doAt == std::string::npos) return false;
        std::string body = line.substr(doAt + 4);
        // The list starts at 11, the length of "for %i in (". From "for %i in (a b) do %append f
        // %i" come the commands "%append f a" and "%append f b". An empty list runs nothing and
        // succeeds.
        for (const std::string& word : words(line.substr(11, close - 11))) {
            std::string one = body;
            for (std::size_t at; (at = one.find("%i")) != std::string::npos;) one.replace(at, 2, word);
            if (!runCommand(one, directory)) return false;
        }
        return true;
    }
    return false;
}

}  // namespace

void readMakefile(Make& make, const std::string& text) {
    std::vector<bool> active;  // one entry per open !if
    // all_of is true for an empty list, so lines outside every !if are read. Conditions nested in
    // a skipped part are still pushed, which keeps each !endif paired with its own !if.
    auto isActive = [&] { return std::all_of(active.begin(), active.end(), [](bool b) { return b; }); };
    Rule* rule = nullptr;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty() && line[0] == '!') {
            std::vector<std::string> parts = words(stripComment(line.substr(1)));
            if (parts.empty()) continue;
            const std::string& word = parts[0];
            if (word == "endif") {
                if (!active.empty()) active.pop_back();
            } else if (word == "else") {
                if (!active.empty()) active.back() = !active.back();
            } else if (word == "ifdef" || word == "ifndef") {
                bool defined = parts.size() > 1 && isDefined(make, parts[1]);
                active.push_back(word == "ifdef" ? defined : !defined);
            } else if (word == "ifeq") {
                // Compares the fully expanded value with a single word. A missing third word
                // stands for the empty value, which an undefined macro also matches.
                bool same =
                    parts.size() > 1 && trim(lookup(make, parts[1], "", 0)) == (parts.size() > 2 ? parts[2] : "");
                active.push_back(same);
            } else if (word == "define" && isActive() && parts.size() > 1) {
                // The value is cut from the line rather than joined from parts, so blanks inside
                // it survive: "!define x a   b" stores "a   b".
                std::string body = trim(stripComment(line.substr(1)));
                body = trim(body.substr(6));  // after "define"
                std::size_t blank = body.find_first_of(" \t");
                std::string value = blank == std::string::npos ? "" : trim(body.substr(blank));
                make.macros[parts[1]] = immediateParts(make, value);
            }
            // Directives leave the current rule as it is, so commands on either side of an !ifdef
            // or !endif go to the same rule.
            continue;
        }
        if (!isActive()) continue;
        if (!line.empty() && (line[0] == ' ' || line[0] == '\t')) {
            if (rule) rule->commands.push_back(line);
            continue;
        }
        std::string plain = trim(stripComment(line));
        if (plain.empty()) continue;
        std::size_t equals = plain.find('=');
        std::size_t colon = plain.find(" : ");
        // An assignment needs '=' before any " : " and a one-word name with at most one blank
        // before the '='. So "x = 1" qualifies, while "a b = c" and "f : x=1" do not.
        if (equals != std::string::npos && (colon == std::string::npos || equals < colon) &&
            plain.find(' ') >= equals - 1) {
            make.macros[trim(plain.substr(0, equals))] = immediateParts(make, trim(plain.substr(equals + 1)));
            rule = nullptr;
        } else if (colon != std::string::npos || plain.back() == ':') {
            // Only the target is kept: "A.EXE : b.obj" stores A.EXE and drops b.obj.
            make.rules.push_back(
                Rule{trim(plain.substr(0, colon == std::string::npos ? plain.size() - 1 : colon)), {}});
            // Taken anew after each push_back, because growing the vector can move the rules and
            // leave an older pointer dangling.
            rule = &make.rules.back();
        } else {
            rule = nullptr;  // a dot directive such as .silent or .BEFORE
            if (upper(plain) == ".BEFORE") {
                make.rules.push_back(Rule{".BEFORE", {}});
                rule = &make.rules.back();
            }
        }
    }
}

std::string expand(const Make& make, const std::string& text, const std::string& target) {
    return expandDepth(make, text, target, 0);
}

bool runRule(const Make& make, const std::string& target, const std::filesystem::path& directory) {
    for (const Rule& rule : make.rules) {
        if (upper(rule.target) != upper(target)) continue;
        // The first matching rule decides, even if it has no commands. Its target is passed as
        // written in the make file, so $^& takes its letter case from there and not from the
        // caller. Commands that ran before a failing one keep their effect.
        for (const std::string& command : rule.commands)
            if (!runCommand(expand(make, command, rule.target), directory)) return false;
        return true;
    }
    return false;
}

}  // namespace miniwmake
