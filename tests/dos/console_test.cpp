// The programs' console: a captured one answers key reads from its script and
// then as at the end of input, and a failed write of the process's standard
// output is seen where the run ends.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "dos/console.h"

namespace {

TEST(Console, CapturedKeysComeInOrderThenEndOfInput) {
    dos::CapturedConsole captured({'y', 13, 0, 72});
    std::vector<int> read;
    for (int i = 0; i < 6; ++i) read.push_back(captured.console.readKey());
    EXPECT_EQ(read, (std::vector<int>{'y', 13, 0, 72, -1, -1}));
    EXPECT_EQ(captured.keysRead, 6u);  // reads past the script count too

    captured.console.out << "out\r\n";
    captured.console.err << "err\n";
    EXPECT_EQ(captured.out(), "out\r\n");
    EXPECT_EQ(captured.err(), "err\n");
    EXPECT_FALSE(dos::outputFailed(captured.console));
}

TEST(Console, FailedWriteOfStandardOutputIsSeen) {
    int full = ::open("/dev/full", O_WRONLY);
    if (full < 0) GTEST_SKIP() << "no /dev/full";
    std::fflush(stdout);
    int saved = ::dup(STDOUT_FILENO);
    ASSERT_GE(saved, 0);
    ASSERT_EQ(::dup2(full, STDOUT_FILENO), STDOUT_FILENO);
    dos::Console& console = dos::processConsole();
    console.out << "lost";
    bool failed = dos::outputFailed(console);
    int status = dos::finishConsole(console, 3);
    // Standard output back as it was for the test's own report.
    std::clearerr(stdout);
    console.out.clear();
    ::dup2(saved, STDOUT_FILENO);
    ::close(saved);
    ::close(full);
    EXPECT_TRUE(failed);
    EXPECT_EQ(status, 3);  // the status is the program's to decide
    EXPECT_FALSE(dos::outputFailed(console));
}

}  // namespace
