// The modules the hlmdump tests look at (see modules.h).
#include "tests/inspect/modules.h"

#include "tests/inspect/fixture.h"
#include "tests/linker/omf_builder.h"

namespace inspecttest {

namespace {

// THEADR, the "80386" comment and LNAMES 1 CODE, 2 _TEXT, 3 DATA, 4 _DATA.
omf::ObjectFile moduleStart(const std::string& name, const std::vector<std::string>& moreNames = {}) {
    omf::ObjectFile object;
    std::vector<std::string> names = {"CODE", "_TEXT", "DATA", "_DATA"};
    names.insert(names.end(), moreNames.begin(), moreNames.end());
    object.theadr(name).comment386().lnames(names);
    return object;
}

void save(const std::string& name, const omf::ObjectFile& object) { writeFile(name, object.text()); }

}  // namespace

std::string helloModule() {
    // call ImportedFn (self-relative), mov eax,[counter] (segment-relative
    // through DGROUP), ret, ret; data: two dwords.
    omf::ObjectFile o = moduleStart("hello", {"DGROUP"});
    o.segdef(omf::segmentAttributes(5, 2), 12, 2, 1, true)
        .segdef(omf::segmentAttributes(5, 2), 8, 4, 3, true)
        .grpdef(5, {2})
        .pubdef(1, {{"_Prelude", 0}, {"_Stop", 11}}, true)
        .pubdef(2, {{"counter", 4}}, true)
        .extdef({"ImportedFn", "counter"})
        .ledata(1, 0, {0xE8, 0, 0, 0, 0, 0xA1, 0, 0, 0, 0, 0xC3, 0xC3}, true);
    omf::Fixup call;
    call.segmentRelative = false;
    call.dataOffset = 1;
    call.frameMethod = 5;
    call.targetMethod = 2;
    call.targetIndex = 1;
    omf::Fixup load;
    load.dataOffset = 6;
    load.frameMethod = 1;
    load.frameIndex = 1;
    load.targetMethod = 2;
    load.targetIndex = 2;
    o.fixupp({omf::encodeFixup(call), omf::encodeFixup(load)}).ledata(2, 0, {1, 0, 0, 0, 0x2A, 0, 0, 0}, true).modend();
    save("HELLO.OBJ", o);
    writeFile("HELLO.DEF",
              "OUTPUT hello\r\nINPUT hello\r\nDESCRIPTION \"Hello test\"\r\nIMPORT ImportedFn Unused\r\n"
              "EXPORT counter _Prelude\r\nMODULE CLIB\r\nVERSION 1,2,3\r\nDATE 12,22,2026\r\n");
    return link("hello", "HELLO.HLM");
}

namespace {

// mov eax,[value] ; ret ; ret with one relocation item, and one data dword.
void writeSharedModule() {
    omf::ObjectFile o = moduleStart("lib");
    o.segdef(omf::segmentAttributes(5, 2), 7, 2, 1, true)
        .segdef(omf::segmentAttributes(5, 2), 4, 4, 3, true)
        .pubdef(1, {{"_Prelude", 5}, {"_Stop", 6}}, true)
        .pubdef(2, {{"value", 0}}, true)
        .ledata(1, 0, {0xA1, 0, 0, 0, 0, 0xC3, 0xC3}, true);
    omf::Fixup load;
    load.dataOffset = 1;
    load.frameMethod = 5;
    load.targetMethod = 0;
    load.targetIndex = 2;
    o.fixupp({omf::encodeFixup(load)}).ledata(2, 0, {0x2A, 0, 0, 0}, true).modend();
    save("LIB.OBJ", o);
    writeFile("SHARED.DEF", "OUTPUT shared\r\nINPUT lib\r\nDESCRIPTION \"Shared\"\r\nVERSION 1,0\r\n"
                            "DATE 1,2,2026\r\nEXPORT value _Prelude\r\nDEBUG\r\n");
    link("shared", "SHARED.HLM");
}

}  // namespace

std::string fullModule() {
    writeSharedModule();
    omf::ObjectFile o = moduleStart("main");
    o.segdef(omf::segmentAttributes(5, 2), 3, 2, 1, true)
        .pubdef(1, {{"_Prelude", 0}, {"_Stop", 1}, {"_Check", 2}}, true)
        .ledata(1, 0, {0xC3, 0xC3, 0xC3}, true)
        .modend();
    save("MAIN.OBJ", o);
    std::string messages = "Halvern Message File: " + std::string(92, 'm');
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
    omf::ObjectFile o = moduleStart("tail");
    o.segdef(omf::segmentAttributes(5, 2), 2, 2, 1, true)
        .segdef(omf::segmentAttributes(5, 2), 16, 4, 3, true)
        .pubdef(1, {{"_Prelude", 0}, {"_Stop", 1}}, true)
        .ledata(1, 0, {0xC3, 0xC3}, true)
        .modend();
    save("TAIL.OBJ", o);
    writeFile("TAIL.DEF", "OUTPUT tail\r\nINPUT tail\r\nDESCRIPTION \"Tail\"\r\nVERSION 1,0\r\nDATE 1,2,2026\r\n");
    return link("tail", "TAIL.HLM");
}

}  // namespace inspecttest
