// The linkers under faults: every write-like call of a link with a module and
// a map failed in turn, with the earlier module and map in place; and a larger
// link killed at spread moments.
#include <gtest/gtest.h>

#include "jobs.h"

namespace faults {
namespace {

Job helloLink(const std::string& program) {
    Job job{program, {"HELLO"}, {}, "", helloLinkInputs(), "", {"HELLO.HLM", "HELLO.MAP"}, nullptr};
    job.files["HELLO.HLM"] = earlier("HELLO.HLM");
    job.files["HELLO.MAP"] = earlier("HELLO.MAP");
    return job;
}

TEST(LinkFaults, Hlmlinkr) { expectEveryFaultHandled(helloLink(HLMLINKR_PATH)); }

TEST(LinkFaults, Hlmlinkp) { expectEveryFaultHandled(helloLink(HLMLINKP_PATH)); }

TEST(LinkKills, LargeLink) {
    Job job{HLMLINKR_PATH,          {"BIG"}, {}, "", syntheticLinkInputs(LARGE_LINK_MODULES), "",
            {"BIG.HLM", "BIG.MAP"}, nullptr};
    job.files["BIG.HLM"] = earlier("BIG.HLM");
    job.files["BIG.MAP"] = earlier("BIG.MAP");
    expectKillsHarmless(job, 16);
}

}  // namespace
}  // namespace faults
