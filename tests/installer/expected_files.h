// The build files as an installation into C:\KIT\ must write them, line by
// line ("\n" here; the files end each line with CR LF). Line 21 of MAKEINIT,
// the sample copyright comment, stands as @COPYRIGHT@: its wording is free.
#pragma once

#include <string>

namespace installertest {

const char expectedMakeinit[] = R"(#
#  makeinit file for makefiles created with GMF386
#
#  Orvane's HLM SDK for Halvern v4.0 - Beta 3 Update
#
#  $(watdrive) is the drive letter where the WATCOM tools are installed
#  $(orvdrive) is the drive letter where the ORVANE tools are installed
#
watdrive = C
hlmdrive = C
#
#   Directories for both the WATCOM and ORVANE tools
#
wat386loc = $(watdrive):\KIT\
hlm386loc = $(hlmdrive):\KIT\
hlm386hdr = $(hlm386loc)ORVH40
hlm386imp = $(hlm386loc)ORVI40
#
#   Define this macro with your copyright statement
#
@COPYRIGHT@
#
#   Macros that point to various tools we'll need to compile
#
#   Select the correct executables, based on underlying WS-OS
#
!ifdef __MSDOS__
wcc386r = $(wat386loc)BIN\WCC386            # location of 386 real mode compiler
wcc386p = $(wat386loc)BIN\WCC386P           # location of 386 protected compiler
wcc386 = $(wcc386p)                         # version we want to use

linkr = $(wat386loc)BINB\WLINK              # location of real mode linker
linkp = $(wat386loc)BIN\WLINKP              # location of protected linker
linker = $(linkp)                           # version we want to use

hlmlinkr = $(hlm386loc)BIN40\HLMLINKR       # location of real mode Orvane linker
hlmlinkp = $(hlm386loc)BIN40\HLMLINKP       # location of protected Orvane linker
hlmlinker = $(hlmlinkp)                     # version we want to use

hlmpack = $(hlm386loc)BIN40\HLMPACK         # location of HLM compression utility

!else ifdef __OS2__

wcc386 = $(wat386loc)BINP\WCC386            # location of 386 protected compiler

linker = $(wat386loc)BINB\WLINK             # location of bound linker

hlmlinker = $(hlm386loc)BIN40\HLMLINKR      # location of real mode Orvane linker

hlmpack = $(hlm386loc)BIN40\HLMPACK         # location of HLM compression utility
!endif

inc_386 = $(hlm386hdr)                      # location of include files
code_386 = $(wat386loc)BIN\386WCGL.EXE      # location and name of code generator
librarian = $(wat386loc)BINB\WLIB           # location of librarian
startup = $(hlm386imp)\PRELUDE.OBJ          # prelude module (start-up code)
#
#  HLM Import Files
#
corelibimp = $(hlm386imp)\CORELIB.IMP             # the corelib import file
tranzimp = $(hlm386imp)\TRANZ.IMP               # the tranz import file
serioimp = $(hlm386imp)\SERIO.IMP               # the serio import file
berknetimp = $(hlm386imp)\BERKNET.IMP       # the berknet import file
numeriximp = $(hlm386imp)\NUMERIX.IMP       # the math library import file
dirsvcimp = $(hlm386imp)\DIRSVC.IMP           # the HDS import file
scrkitimp = $(hlm386imp)\SCRKIT.IMP            # the SCRKIT import file
)";
const char expectedDemoBatch[] = R"(echo off
echo *
echo * This batch file compiles and links the example HLM called HELLO.
echo *
echo * NOTE: The MAKEINIT file created by the installation program must
echo *       be copied to a directory in your PATH before rebuilding the
echo *       examples included with the SDK.  Press [CTRL-BREAK] if you
echo *       have not done this...
echo *
echo *       MAKEINIT is located in C:\KIT\BIN40
echo *
pause
C:
cd C:\KIT\ORVX40\HELLO
wmake
)";

// The expected bytes: "\n" to CR LF, C:\KIT\ replaced by another
// installation directory, and line 21 taken from `actualMakeinit` after
// checking its shape (empty when it has the wrong shape).
std::string withCrLf(const std::string& text);
std::string expectedMakeinitBytes(const std::string& installDir, const std::string& actualMakeinit);
std::string expectedDemoBatchBytes(const std::string& installDir);

}  // namespace installertest
