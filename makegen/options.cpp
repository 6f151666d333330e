// The module option table and the settings' start values.
//
// Each option has a directive form for wlink (.LNK directive file) and one
// for hlmlink (.DEF definition file); "%s" in a form stands for the option's
// value, "%d" in the STACK forms for the stack number. An empty form writes
// the macro with nothing after the equals sign.
#include "makegen/generator.h"

namespace makegen {

const char versionMarker[] = "VeRsIoN=GMF386 v2.01";

const char* versionText() { return versionMarker + 8; }

namespace {

struct OptionRow {
    const char* key;
    bool enabledAtStart;
    const char* wlinkForm;
    const char* hlmlinkForm;
    FormArgument argument;
};

const OptionRow optionTable[OptionCount] = {
    {"TYPE", true, "Form Orvane HLM '$(program)'", "Type 0 Description \"$(program)\"", FormArgument::None},
    {"NAME", true, "Name $^&", "Output $^&", FormArgument::None},
    {"SCREEN", true, "Op ScreenName '%s'", "ScreenName \"%s\"", FormArgument::Value},
    {"THREAD", true, "Op ThreadName '%s'", "ThreadName \"%s\"", FormArgument::Value},
    {"STACK", true, "Op Stack = %dk", "Stack %d", FormArgument::StackNumber},
    {"HLMVER", true, "Op Version = $(pvmaj).$(pvmin).$(pvrev)", "Version $(pvmaj),$(pvmin),$(pvrev)",
     FormArgument::None},
    {"CHECK", false, "Op Check=%s", "Check %s", FormArgument::Value},
    {"MESSAGE", false, "", "Messages %s", FormArgument::Value},
    {"HELP", false, "", "Help %s", FormArgument::Value},
    {"MULTI", false, "Op MultiLoad", "Multiple", FormArgument::None},
    {"REENTRANT", false, "Op ReEntrant", "ReEntrant", FormArgument::None},
    {"CUSTOM", false, "Op Custom=%s", "Custom %s", FormArgument::Value},
    {"START", false, "Op Start=%s", "Start %s", FormArgument::Value},
    {"EXIT", false, "Op Exit=%s", "Exit %s", FormArgument::Value},
    {"SYNCHRONIZE", false, "Op Synchronize", "Synchronize", FormArgument::None},
    {"PSEUDO", false, "Op PseudoPreemption", "PseudoPreemption", FormArgument::None},
    {"SHARELIB", false, "", "ShareLib %s", FormArgument::Value},
    {"XDCDATA", false, "", "XDCData %s", FormArgument::Value},
    {"COPYRIGHT", true, "Op Copyright '$(copyright)'", "Copyright \"$(copyright)\"", FormArgument::None},
};

}  // namespace

GeneratorSettings initialSettings() {
    GeneratorSettings settings;
    for (const OptionRow& row : optionTable) {
        ModuleOption option;
        option.key = row.key;
        option.enabled = row.enabledAtStart;
        option.wlinkForm = row.wlinkForm;
        option.hlmlinkForm = row.hlmlinkForm;
        option.argument = row.argument;
        settings.options.push_back(option);
    }
    return settings;
}

}  // namespace makegen
