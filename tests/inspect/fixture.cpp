// Test helpers for hlmdump (see fixture.h).
#include "tests/inspect/fixture.h"

#include <stdexcept>

#include <gtest/gtest.h>

namespace inspecttest {

// Supports the hlmdump tests from both ends: it links real modules by running the linker as a
// program, and it runs the dump in-process on bytes held in memory. A ProgramExit thrown by the
// dump is caught and turned into a status, so a test can check refusals like ordinary results. The
// JSON half is a recursive-descent parser that builds a Json tree, which tests then walk with the
// two index operators. File helpers and link work on names relative to the current directory, so a
// ScratchDir has to be alive first.
void writeFile(const std::string& name, const std::string& bytes) { testsupport::writeFile(name, bytes); }

std::string readFile(const std::string& name) { return testsupport::readExistingFile(name); }

// Least significant byte first: 0x11223344 gives the bytes 44 33 22 11.
std::string le32(uint32_t value) {
    std::string out(4, '\0');
    for (int i = 0; i < 4; ++i) out[i] = char(value >> (8 * i));
    return out;
}

std::string link(const std::string& name, const std::string& moduleFile) {
    RunResult r = runProgram(HLMLINKR_PATH, {name});
    // A failed link is recorded but does not stop here, so the module file is still read
    // afterwards.
    EXPECT_EQ(r.status, 0) << r.out;
    return readFile(moduleFile);
}

DumpRun dumpBytes(const std::string& bytes, bool expand, const std::string& name) {
    inspect::Options options;
    options.expand = expand;
    return dumpBytes(bytes, options, name);
}

DumpRun dumpBytes(const std::string& bytes, const inspect::Options& options, const std::string& name) {
    DumpRun run;
    const uint8_t* data = reinterpret_cast<const uint8_t*>(bytes.data());
    try {
        // When readFile throws ProgramExit, text and json stay empty and only status and error are
        // set.
        inspect::Dump dump = inspect::readFile(name, data, bytes.size(), options);
        run.status = inspect::statusOf(dump);
        run.text = inspect::writeText(dump);
        run.json = inspect::writeJson(dump);
    } catch (const dos::ProgramExit& exit) {
        run.status = exit.status;
        run.error = exit.text;
    }
    return run;
}

int dumpProgram(const std::vector<std::string>& args, std::string& out, std::string& err) {
    dos::CapturedConsole captured;
    int status = -1;
    try {
        status = inspect::runHlmdump(args, captured.console);
    } catch (const dos::ProgramExit& exit) {
        status = exit.status;
    }
    // Collected after the try block, so what was written before a ProgramExit still reaches the
    // caller.
    out += captured.out();
    err += captured.err();
    return status;
}

// --- JSON ---------------------------------------------------------------------

const Json& Json::operator[](const std::string& key) const {
    // Throws for an absent key instead of inserting one as std::map would, so comparing a member
    // with Null also proves that the key is present.
    auto it = members.find(key);
    if (kind != Object || it == members.end()) throw std::runtime_error("no member " + key);
    return it->second;
}

// A literal 0 picks this overload, because int to size_t is a standard conversion while a null
// pointer to std::string is a user-defined one.
const Json& Json::operator[](std::size_t index) const {
    if (kind != Array || index >= items.size()) throw std::runtime_error("no item " + std::to_string(index));
    return items[index];
}

namespace {

// Holds a reference to the text, which must outlive the parser. The index at marks the next unread
// byte, and each rule leaves it just past what it consumed.
struct JsonParser {
    const std::string& s;
    std::size_t at = 0;

    [[noreturn]] void fail(const std::string& what) {
        throw std::runtime_error("JSON: " + what + " at " + std::to_string(at));
    }
    void space() {
        while (at < s.size() && (s[at] == ' ' || s[at] == '\n' || s[at] == '\t' || s[at] == '\r')) ++at;
    }
    void expect(char c) {
        space();
        if (at >= s.size() || s[at] != c) fail(std::string("expected ") + c);
        ++at;
    }
    // Moves on only when the whole word matches. It does not look at what follows: "nullx" leaves
    // the x for the caller to reject.
    bool word(const char* w) {
        std::size_t n = std::char_traits<char>::length(w);
        if (s.compare(at, n, w) != 0) return false;
        at += n;
        return true;
    }
    std::string string() {
        expect('"');
        std::string out;
        while (true) {
            if (at >= s.size()) fail("unterminated string");
            unsigned char c = s[at++];
            if (c == '"') return out;
            // Makes the tests enforce that the JSON writer escapes everything outside printable
            // ASCII.
            if (c < 0x20 || c >= 0x7F) fail("raw control or non-ASCII byte in a string");
            if (c != '\\') {
                out += char(c);
                continue;
            }
            if (at >= s.size()) fail("bad escape");
            char e = s[at++];
            if (e == 'u') {
                if (at + 4 > s.size()) fail("bad \\u escape");
                unsigned long code = std::stoul(s.substr(at, 4), nullptr, 16);
                if (code > 0xFF) fail("escape beyond Latin-1");
                out += char(code);
                at += 4;
            } else if (e == '"' || e == '\\' || e == '/') {
                out += e;
            } else {
                fail("unknown escape");
            }
        }
    }
    Json value() {
        space();
        Json v;
        if (at >= s.size()) fail("missing value");
        char c = s[at];
        if (c == '{') {
            v.kind = Json::Object;
            ++at;
            space();
            // At the end of the text s[at] reads the terminating null, so a cut-off object goes on
            // to fail in expect.
            if (s[at] == '}') return ++at, v;
            do {
                std::string key = string();
                expect(':');
                // The map would otherwise keep just the last value and hide the repeat.
                if (v.members.count(key)) fail("duplicate key " + key);
                v.members[key] = value();
                space();
            } while (s[at] == ',' && ++at);
            expect('}');
        } else if (c == '[') {
            v.kind = Json::Array;
            ++at;
            space();
            if (s[at] == ']') return ++at, v;
            do {
                v.items.push_back(value());
                space();
            } while (s[at] == ',' && ++at);
            expect(']');
        } else if (c == '"') {
            v.kind = Json::String;
            v.text = string();
        } else if (word("null")) {
        } else if (word("true") || word("false")) {
            v.kind = Json::Bool;
            // The word is already consumed, so its last two letters decide: "ue" for true, "se"
            // for false.
            v.boolean = s[at - 1] == 'e' && s[at - 2] == 'u';
        } else if (c == '-' || (c >= '0' && c <= '9')) {
            v.kind = Json::Number;
            std::size_t used = 0;
            v.number = std::stod(s.substr(at), &used);
            at += used;
        } else {
            fail("unexpected character");
        }
        return v;
    }
};

}  // namespace

Json parseJson(const std::string& text) {
    JsonParser p{text};
    Json v = p.value();
    p.space();
    if (p.at != text.size()) p.fail("trailing text");
    return v;
}

}  // namespace inspecttest
