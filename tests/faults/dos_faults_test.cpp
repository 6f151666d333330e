// The platform layer under faults: a failed, short or too large write is a
// failed write with the right DOS error (never a kill by SIGXFSZ, never a
// partial success), a failed close is reported, and a failed rename of a
// temporary leaves the earlier file and the temporary as they were.
#include <gtest/gtest.h>

#include "harness.h"
#include "tests/support/scratch.h"

namespace faults {
namespace {

TEST(DosFaults, WritesClosesAndRenamesReportTheirFailures) {
    struct Case {
        const char* mode;
        long call;  // the failed call: 1 the write, 2 the close, 3 the rename
        const char* kind;
        const char* printed;
    };
    const Case cases[] = {
        {"write", 1, "enospc", "write -1 28\nclose 0\n"},
        {"write", 1, "eio", "write -1 5\nclose 0\n"},
        {"write", 1, "efbig", "write -1 28\nclose 0\n"},
        {"write", 1, "short", "write -1 28\nclose 0\n"},  // the rest of the bytes then meet a full disk
        {"write", 2, "eio", "write 10000 0\nclose 5\n"},
        {"write", 2, "enospc", "write 10000 0\nclose 28\n"},
        {"replace", 3, "eio", "write 10000 0\nclose 0\nreplace 5\n"},
        {"replace", 3, "enospc", "write 10000 0\nclose 0\nreplace 28\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + " call " + std::to_string(c.call) + " " + c.kind);
        Job job{DOS_PROBE_PATH, {c.mode}, {}, "", {{"OUT.DAT", "earlier"}}, "", {}, nullptr};
        testsupport::ScratchDir scratch;
        const fs::path root = scratch.path();
        restore(root, job.files);
        Outcome outcome = run(job, root, {c.call, c.kind, "", -1});
        EXPECT_EQ(outcome.signal, 0);
        EXPECT_EQ(outcome.output, c.printed);
        Tree after = snapshot(root);
        EXPECT_EQ(after["OUT.DAT"], "earlier");
        if (std::string(c.mode) == "replace") {
            // The temporary is still there, complete, for the caller to remove.
            ASSERT_EQ(after.size(), 2u);
            after.erase("OUT.DAT");
            EXPECT_EQ(after.begin()->second, std::string(10000, 'b')) << after.begin()->first;
        }
    }
}

}  // namespace
}  // namespace faults
