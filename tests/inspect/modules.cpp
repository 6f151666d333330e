// The modules the hlmdump tests look at (see modules.h).
#include "tests/inspect/modules.h"

#include "tests/inspect/fixture.h"
#include "tests/support/omf_builder.h"
#include "tests/support/sample_objects.h"

namespace inspecttest {

namespace {

// Builds the sample modules by writing object and definition files to the current directory and
// linking them with the real linker. The expected reports depend on the exact bytes and directives
// here, so a change in a name, size or date must be matched in the tests.
void save(const std::string& name, const omf::ObjectFile& object) { writeFile(name, object.text()); }

}  // namespace

std::string helloModule() {
    save("HELLO.OBJ", samples::helloObject());
    // Unused is declared as an import but does not reach the import table, where the expected
    // report lists ImportedFn alone.
    writeFile("HELLO.DEF",
              "OUTPUT hello\r\nINPUT hello\r\nDESCRIPTION \"Hello test\"\r\nIMPORT ImportedFn Unused\r\n"
              "EXPORT counter _Prelude\r\nMODULE CLIB\r\nVERSION 1,2,3\r\nDATE 12,22,2026\r\n");
    return link("hello", "HELLO.HLM");
}

namespace {

// mov eax,[value] ; ret ; ret with one relocation item, and one data dword.
void writeSharedModule() {
    save("LIB.OBJ", samples::sharedObject());
    writeFile("SHARED.DEF",
              "OUTPUT shared\r\nINPUT lib\r\nDESCRIPTION \"Shared\"\r\nVERSION 1,0\r\n"
              "DATE 1,2,2026\r\nEXPORT value _Prelude\r\nDEBUG\r\n");
    // Called for the file it leaves behind; the returned bytes are not needed.
    link("shared", "SHARED.HLM");
}

}  // namespace

std::string fullModule() {
    // Must come first, because the SHARELIB line in FULL.DEF names SHARED.HLM.
    writeSharedModule();
    omf::ObjectFile o = samples::moduleStart("main");
    o.segdef(omf::segmentAttributes(5, 2), 3, 2, 1, true)
        .pubdef(1, {{"_Prelude", 0}, {"_Stop", 1}, {"_Check", 2}}, true)
        .ledata(1, 0, {0xC3, 0xC3, 0xC3}, true)
        .modend();
    save("MAIN.OBJ", o);
    std::string messages = "Halvern Message File: " + std::string(92, 'm');
    // The text is 22 + 92 = 114 bytes, so these two values fill its last eight, and they appear as
    // messageValue1 and messageValue2 in the report.
    messages.replace(106, 4, le32(0x11223344));
    messages.replace(110, 4, le32(0x55667788));
    messages += "end!!!";  // 120 bytes
    writeFile("MSG.DAT", messages);
    writeFile("CUST.DAT", "abcde");
    writeFile("HELP.DAT", "hlp");
    writeFile("XDC.DAT", "xd");
    writeFile("FULL.DEF",
              "OUTPUT full\r\nINPUT main\r\nDESCRIPTION \"Full test\"\r\nVERSION 2,5,1\r\nDATE 3,4,2025\r\n"
              "COPYRIGHT \"(c) Test\"\r\nSCREENNAME \"Screen\"\r\nTHREADNAME \"Thread\"\r\nSTACK 0x4000\r\n"
              "TYPE 1\r\nREENTRANT\r\nOS_DOMAIN\r\nSTART _Prelude\r\nEXIT _Stop\r\nCHECK _Check\r\nDEBUG\r\n"
              "MODULE CLIB\r\nCUSTOM CUST.DAT\r\nMESSAGES MSG.DAT\r\nHELP HELP.DAT\r\nSHARELIB SHARED.HLM\r\n"
              "XDCDATA XDC.DAT\r\n");
    return link("full", "FULL.LAN");
}

std::string tailModule() {
    omf::ObjectFile o = samples::moduleStart("tail");
    // The second segment gets 16 bytes but no ledata, so its contents are zeros that the linker
    // leaves out of the file.
    o.segdef(omf::segmentAttributes(5, 2), 2, 2, 1, true)
        .segdef(omf::segmentAttributes(5, 2), 16, 4, 3, true)
        .pubdef(1, {{"_Prelude", 0}, {"_Stop", 1}}, true)
        .ledata(1, 0, {0xC3, 0xC3}, true)
        .modend();
    save("TAIL.OBJ", o);
    // Names no imports, exports, modules or debug records, so nothing follows the images.
    writeFile("TAIL.DEF", "OUTPUT tail\r\nINPUT tail\r\nDESCRIPTION \"Tail\"\r\nVERSION 1,0\r\nDATE 1,2,2026\r\n");
    return link("tail", "TAIL.HLM");
}

}  // namespace inspecttest
