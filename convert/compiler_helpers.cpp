// The helper names the converter knows, and what to do about each.
#include "convert/compiler_helpers.h"

#include <algorithm>

namespace convert {

namespace {

// Helpers that come from a compiler option, not from the source: the advice
// names the option. `prefix` entries match every name that starts with them.
struct OptionHelper {
    // Matched exactly, or only as a leading part when `prefix` is set; `unsupportedHelper` does
    // the comparing.
    std::string_view name;
    bool prefix;
    // Ends up inside parentheses at the end of the refusal, so it is a fragment without a capital
    // or full stop.
    const char* advice;
};

// No exact name here starts with one of the prefixes and no prefix starts with another, so the
// order of the entries does not affect the result. An entry that broke this would have to stand
// before the broader one, since the first match wins.
constexpr OptionHelper kOptionHelpers[] = {
    {"__stack_chk_fail", false, "the stack protector's check; compile with -fno-stack-protector"},
    {"__stack_chk_fail_local", false, "the stack protector's check; compile with -fno-stack-protector"},
    {"__stack_chk_guard", false, "the stack protector's guard value; compile with -fno-stack-protector"},
    {"__x86.get_pc_thunk.", true, "position-independent code; compile with -fno-pic"},
    {"_GLOBAL_OFFSET_TABLE_", false, "position-independent code; compile with -fno-pic"},
    {"mcount", false, "profiling code; compile without -pg"},
    {"_mcount", false, "profiling code; compile without -pg"},
    {"__fentry__", false, "profiling code; compile without -pg and -mfentry"},
    {"__cyg_profile_func_enter", false, "function instrumentation; compile without -finstrument-functions"},
    {"__cyg_profile_func_exit", false, "function instrumentation; compile without -finstrument-functions"},
    {"__morestack", false, "split stacks; compile without -fsplit-stack"},
    {"__asan_", true, "sanitizer code; compile without -fsanitize"},
    {"__ubsan_", true, "sanitizer code; compile without -fsanitize"},
    {"__tsan_", true, "sanitizer code; compile without -fsanitize"},
    {"__msan_", true, "sanitizer code; compile without -fsanitize"},
    {"__sanitizer_", true, "sanitizer code; compile without -fsanitize"},
    {"__gcov_", true, "coverage counting; compile without --coverage and -fprofile-arcs"},
    {"__llvm_gcov_", true, "coverage counting; compile without --coverage and -fprofile-arcs"},
    {"__llvm_profile_", true, "profile instrumentation; compile without -fprofile-instr-generate"},
    {"__cpu_model", false, "run-time processor checks (__builtin_cpu_supports, target_clones) are not supported"},
    {"__cpu_indicator_init", false,
     "run-time processor checks (__builtin_cpu_supports, target_clones) are not supported"},
    {"__atomic_", true, "an atomic operation the compiler could not do inline; use atomics of at most 4 bytes"},
    {"__sync_", true, "an atomic operation the compiler could not do inline; use atomics of at most 4 bytes"},
};

// Two-letter machine modes; `looksLikeArithmeticHelper` compares them with the last two letters
// left once an operand count is gone.
constexpr std::string_view kModes[] = {"qi", "hi", "si", "di", "ti", "sf", "df", "xf", "tf", "sc", "dc", "xc", "tc"};

}  // namespace

bool isRuntimeHelper(std::string_view name) {
    return std::find(std::begin(kRuntimeHelpers), std::end(kRuntimeHelpers), name) != std::end(kRuntimeHelpers);
}

// Judges the spelling alone, so it also accepts helpers that the runtime does define, such as
// __divdi3. __popcountsi2 loses "__" and "2", leaving "popcountsi", whose last two letters "si"
// are a mode.
bool looksLikeArithmeticHelper(std::string_view name) {
    if (name.size() < 5 || name.substr(0, 2) != "__") return false;
    std::string_view rest = name.substr(2);
    // At most one digit goes; any other digit left in the name fails the letter check below.
    if (rest.back() >= '2' && rest.back() <= '5') rest.remove_suffix(1);
    // At least one letter must precede the mode: "__si2" shrinks to "si" and is turned down here.
    if (rest.size() < 3) return false;
    for (char c : rest)
        if (c < 'a' || c > 'z') return false;
    std::string_view mode = rest.substr(rest.size() - 2);
    return std::find(std::begin(kModes), std::end(kModes), mode) != std::end(kModes);
}

// An empty result means no objection; any other result is the complete refusal text.
std::string unsupportedHelper(std::string_view name) {
    for (const OptionHelper& h : kOptionHelpers)
        if (h.prefix ? name.substr(0, h.name.size()) == h.name : name == h.name)
            return std::string(name) + " is a compiler helper that nothing in the kit defines (" + h.advice + ")";
    // The runtime's own names must be ruled out first, because __udivdi3 and its like have the
    // arithmetic form and would otherwise be refused although the link can resolve them.
    if (!isRuntimeHelper(name) && looksLikeArithmeticHelper(name))
        return std::string(name) +
               " is a compiler helper that nothing in the kit defines (it is not among the helpers of the kit's "
               "runtime HLMRT.OBJ); avoid the operation that needs it";
    return {};
}

}  // namespace convert
