// The two files written at the end of an installation: the make settings
// file MAKEINIT (in BIN40, when the installation has that directory) and the
// batch file that builds the example module (when the examples were
// installed). Both name the installation directory as DOS reports it after
// making it the current directory.
#include "dos/dos.h"
#include "installer/installer.h"

namespace installer {

namespace {

// Lines 9, 10 (drive letter) and 14, 15 (directory from its colon on) are
// filled in; the others stand as they are.
const char* const makeinitLines[] = {
    "#",
    "#  makeinit file for makefiles created with GMF386",
    "#",
    "#  Orvane's HLM SDK for Halvern v4.0 - Beta 3 Update",
    "#",
    "#  $(watdrive) is the drive letter where the WATCOM tools are installed",
    "#  $(orvdrive) is the drive letter where the ORVANE tools are installed",
    "#",
    "watdrive = %c",
    "hlmdrive = %c",
    "#",
    "#   Directories for both the WATCOM and ORVANE tools",
    "#",
    "wat386loc = $(watdrive)%s",
    "hlm386loc = $(hlmdrive)%s",
    "hlm386hdr = $(hlm386loc)ORVH40",
    "hlm386imp = $(hlm386loc)ORVI40",
    "#",
    "#   Define this macro with your copyright statement",
    "#",
    "#copyright = (C) Copyright 199x Your Company Name, Inc.  All Rights Reserved.",
    "#",
    "#   Macros that point to various tools we'll need to compile",
    "#",
    "#   Select the correct executables, based on underlying WS-OS",
    "#",
    "!ifdef __MSDOS__",
    "wcc386r = $(wat386loc)BIN\\WCC386            # location of 386 real mode compiler",
    "wcc386p = $(wat386loc)BIN\\WCC386P           # location of 386 protected compiler",
    "wcc386 = $(wcc386p)                         # version we want to use",
    "",
    "linkr = $(wat386loc)BINB\\WLINK              # location of real mode linker",
    "linkp = $(wat386loc)BIN\\WLINKP              # location of protected linker",
    "linker = $(linkp)                           # version we want to use",
    "",
    "hlmlinkr = $(hlm386loc)BIN40\\HLMLINKR       # location of real mode Orvane linker",
    "hlmlinkp = $(hlm386loc)BIN40\\HLMLINKP       # location of protected Orvane linker",
    "hlmlinker = $(hlmlinkp)                     # version we want to use",
    "",
    "hlmpack = $(hlm386loc)BIN40\\HLMPACK         # location of HLM compression utility",
    "",
    "!else ifdef __OS2__",
    "",
    "wcc386 = $(wat386loc)BINP\\WCC386            # location of 386 protected compiler",
    "",
    "linker = $(wat386loc)BINB\\WLINK             # location of bound linker",
    "",
    "hlmlinker = $(hlm386loc)BIN40\\HLMLINKR      # location of real mode Orvane linker",
    "",
    "hlmpack = $(hlm386loc)BIN40\\HLMPACK         # location of HLM compression utility",
    "!endif",
    "",
    "inc_386 = $(hlm386hdr)                      # location of include files",
    "code_386 = $(wat386loc)BIN\\386WCGL.EXE      # location and name of code generator",
    "librarian = $(wat386loc)BINB\\WLIB           # location of librarian",
    "startup = $(hlm386imp)\\PRELUDE.OBJ          # prelude module (start-up code)",
    "#",
    "#  HLM Import Files",
    "#",
    "corelibimp = $(hlm386imp)\\CORELIB.IMP             # the corelib import file",
    "tranzimp = $(hlm386imp)\\TRANZ.IMP               # the tranz import file",
    "serioimp = $(hlm386imp)\\SERIO.IMP               # the serio import file",
    "berknetimp = $(hlm386imp)\\BERKNET.IMP       # the berknet import file",
    "numeriximp = $(hlm386imp)\\NUMERIX.IMP       # the math library import file",
    "dirsvcimp = $(hlm386imp)\\DIRSVC.IMP           # the HDS import file",
    "scrkitimp = $(hlm386imp)\\SCRKIT.IMP            # the SCRKIT import file",
};
const char* const demoBatchLines[] = {
    "echo off",
    "echo *",
    "echo * This batch file compiles and links the example HLM called HELLO.",
    "echo *",
    "echo * NOTE: The MAKEINIT file created by the installation program must",
    "echo *       be copied to a directory in your PATH before rebuilding the",
    "echo *       examples included with the SDK.  Press [CTRL-BREAK] if you",
    "echo *       have not done this...",
    "echo *",
    "echo *       MAKEINIT is located in %s%s",
    "echo *",
    "pause",
    "%c:",
    "cd %sORVX40\\HELLO",
    "wmake",
};

// `shown` is the file's path for the progress and error texts; `path` is
// where it is written (relative to the installation directory, which is the
// current one by then).
void writeBuildFile(Display& display, const std::string& shown, const std::string& path, const std::string& text) {
    showBox(display, 15, 17, BuildFileAttribute, {formatText("Creating file %s...", shown.c_str())});
    display.show();
    OutputFile output;
    int error = output.open(path);
    if (error != 0) failInstallation(display, formatText("Error %d creating file %s", error, shown.c_str()));
    auto fail = [&](const std::string& message) {
        output.discard();
        failInstallation(display, message);
    };
    if (output.file.write(text.data(), text.size()) != static_cast<long>(text.size())) {
        int cause = output.file.lastError() != 0 ? output.file.lastError() : dos::DiskFull;
        fail(formatText("Error %d writing %s", cause, shown.c_str()));
    }
    error = output.file.close();
    if (error != 0) fail(formatText("Error %d closing %s", error, shown.c_str()));
    error = output.place(path);
    if (error != 0) fail(formatText("Error %d creating file %s", error, shown.c_str()));
    restoreRows(display, 15, 17);
}

}  // namespace

std::string makeinitText(const std::string& installDir) {
    std::string drive = installDir.substr(0, 1);
    std::string fromColon = installDir.size() > 1 ? installDir.substr(1) : "";
    std::string text;
    int number = 1;
    for (const char* line : makeinitLines) {
        if (number == 9 || number == 10) {
            text += formatText(line, drive[0]);
        } else if (number == 14 || number == 15) {
            text += formatText(line, fromColon.c_str());
        } else {
            text += line;
        }
        text += "\r\n";
        ++number;
    }
    return text;
}

std::string demoBatchText(const std::string& installDir) {
    std::string text;
    int number = 1;
    for (const char* line : demoBatchLines) {
        if (number == 10) {
            text += formatText(line, installDir.c_str(), "BIN40");
        } else if (number == 13) {
            text += formatText(line, installDir[0]);
        } else if (number == 14) {
            text += formatText(line, installDir.c_str());
        } else {
            text += line;
        }
        text += "\r\n";
        ++number;
    }
    return text;
}

void createBuildFiles(Display& display, const InstallSettings& settings) {
    // The destination ends in a backslash (or ".\" after a bare drive); the
    // directory itself is the path without that last character.
    std::string directory = settings.destPath.substr(0, settings.destPath.size() - 1);
    int error = dos::changeDirectory(directory);
    if (error != 0) failInstallation(display, formatText("Error %d on access of %s", error, directory.c_str()));
    std::string installDir = dos::currentDirectory();
    if (installDir.empty() || installDir.back() != '\\') installDir += '\\';
    // The installation directory is now the current one, and the files are
    // written relative to it: the destination as typed may be relative to
    // the old current directory, and installDir names drive C: when the
    // directory lies outside every mapped drive. They are shown as
    // destPath plus their names.
    if (isYes(settings.examples))
        writeBuildFile(display, settings.destPath + "hlm40dem.bat", "hlm40dem.bat", demoBatchText(installDir));
    if (dos::isDirectory("BIN40"))
        writeBuildFile(display, settings.destPath + "BIN40\\makeinit", "BIN40\\makeinit", makeinitText(installDir));
}

}  // namespace installer
