// The make file generator, the installer and the object converter under
// faults: each with an earlier output in place where it has one.
#include <gtest/gtest.h>

#include <regex>

#include "jobs.h"

namespace faults {
namespace {

// The make file's header holds the time of the run ("Fri Dec 25 10:30:46 2026").
std::string withoutTime(const std::string& text) {
    static const std::regex stamp("[A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9]\\d \\d\\d:\\d\\d:\\d\\d \\d{4}");
    return std::regex_replace(text, stamp, "<time>");
}

TEST(MakegenFaults, Gmf386) {
    Job job{GMF386_PATH, {"HELLO", "/z"}, {{"TZ", "UTC0"}}, "", {{"MAKEFILE", earlier("MAKEFILE")}},
            "",          {"MAKEFILE"},    withoutTime};
    expectEveryFaultHandled(job);
}

// A network installation of five small diskettes' contents (N: holds the
// directories 1..5 with their labels) into C:\KIT, answering yes to every
// question, with earlier build files in the destination.
TEST(InstallerFaults, Install) {
    Tree files;
    for (int disk = 1; disk <= 5; ++disk)
        files["net/" + std::to_string(disk) + "/.volume-label"] = "HVCHLMS_" + std::to_string(disk) + "\n";
    const std::pair<std::string, std::string> copied[] = {
        {"1/README.TXT", "Read me first\r\n"},
        {"1/ORVH40/KIT.H", "#define KIT 1\r\n"},
        {"1/BIN40/TOOL1", std::string(70000, 't')},
        {"3/ORVI40/CORELIB.IMP", "corelib\r\n"},
        {"5/ORVX40/HELLO/HELLO.C", "int main(void) { return 0; }\r\n"},
    };
    Job job{INSTALL_PATH,
            {"/ORVANENET"},
            {{"HLM_DRIVE_N", "{root}/net"}, {"HLM_DRIVE_C", "{root}/c"}, {"TERM", "dumb"}},
            "n:/\rc:/kit\ry\ry\ry\ry\ry\r",
            {},
            "",
            {},
            nullptr};
    for (const auto& [path, bytes] : copied) {
        files["net/" + path] = bytes;
        job.outputs.push_back("c/KIT/" + path.substr(2));
    }
    files["c/KIT/BIN40/makeinit"] = earlier("makeinit");
    files["c/KIT/hlm40dem.bat"] = earlier("hlm40dem.bat");
    job.outputs.push_back("c/KIT/BIN40/makeinit");
    job.outputs.push_back("c/KIT/hlm40dem.bat");
    job.files = files;
    expectEveryFaultHandled(job);
}

Tree elfObject() { return {{"SMALL.O", readFile(ELF_OBJECT)}}; }

TEST(ConvertFaults, OmfconvInPlace) {
    Job job{OMFCONV_PATH, {"SMALL.O", "SMALL.O"}, {}, "", elfObject(), "", {"SMALL.O"}, nullptr};
    expectEveryFaultHandled(job);
}

TEST(ConvertFaults, OmfconvToAnotherName) {
    Job job{OMFCONV_PATH, {"SMALL.O", "SMALL.OBJ"}, {}, "", elfObject(), "", {"SMALL.OBJ"}, nullptr};
    job.files["SMALL.OBJ"] = earlier("SMALL.OBJ");
    expectEveryFaultHandled(job);
}

}  // namespace
}  // namespace faults
