// The examples of examples/, built with the kit's headers and run by
// hlmrun: their output and exit statuses, packed and unpacked alike, --call
// with integer and string arguments, the auto-load pair found on each part
// of the search path, and the echo server talked to over a loopback socket.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "fixture.h"

using namespace hlmrun_test;
namespace fs = std::filesystem;

namespace {

// Each test builds its modules in a Workshop directory of its own, runs hlmrun there through the
// shell and compares the captured output, error text and exit status. The build methods report
// trouble by fatal assertions that leave only the method itself, so the tests wrap them in
// ASSERT_NO_FATAL_FAILURE and stop when a module was not made. The expected texts shared by
// several tests are constants, joined in the order in which a run prints them. The echo test runs
// its server in a second thread, and waitForLine has to find the port in its log before
// echoThrough can connect.
const std::string kCalcStart = "calc ready\n";
// 20! still fits a signed 64-bit integer, while 21! would not. The figures agree with each other:
// 2432901991 * 1000000007 + 146326063 gives 20! again.
const std::string kCalcFactorials =
    "20! = 2432902008176640000\n"
    "20! / 1000000007 = 2432901991, remainder 146326063\n"
    "-20! / 3 = -810967336058880000\n";

TEST(HelloExample, GreetsEachArgumentAndSaysGoodbyeInItsExitProcedure) {
    Workshop shop;
    ASSERT_NO_FATAL_FAILURE(shop.buildHello());
    const std::string expected = "Hello, world\nHello, Ann\nHello, Bob\nGoodbye after 3 greeting(s)\n";
    Result ran = shop.hlmrun("HELLO.HLM Ann Bob");
    EXPECT_EQ(ran.out, expected);
    EXPECT_EQ(ran.err, "");
    EXPECT_EQ(ran.status, 0);

    // Packed in place, it runs the same, expanded in memory.
    ASSERT_EQ(shop.run(std::string(HLMPACK_PATH) + " HELLO.HLM PACKED.HLM").status, 0);
    // Version 0x84 shows that the file really is packed; without this check a plain copy would
    // pass the run below and test no expansion.
    ASSERT_EQ(u32(shop.read("PACKED.HLM"), format::OffFormatVersion), 0x84u);
    Result packed = shop.hlmrun("PACKED.HLM Ann Bob");
    EXPECT_EQ(packed.out, expected);
    EXPECT_EQ(packed.err, "");
    EXPECT_EQ(packed.status, 0);

    // The arguments of --call end at the first "--"; the module and its own arguments follow. The
    // call comes between the start and exit procedures, and its result, 2 for "world" and "x",
    // replaces the 0 of a plain run as the exit status.
    Result called = shop.hlmrun("--call hello_count -- PACKED.HLM x");
    EXPECT_EQ(called.out, "Hello, world\nHello, x\nhello_count returned 2\nGoodbye after 2 greeting(s)\n");
    EXPECT_EQ(called.status, 2);
}

class CalcExample : public ::testing::Test {
protected:
    // A fatal failure here makes gtest skip the test body, so no test runs against a missing
    // CALC.HLM.
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(shop.buildCalc()); }
    Workshop shop;
};

TEST_F(CalcExample, EvaluatesItsCommandLineAndDoes64BitArithmetic) {
    // The star is quoted because the shell would otherwise replace it with the file names of the
    // workshop.
    Result ran = shop.hlmrun("CALC.HLM 6 '*' 7");
    EXPECT_EQ(ran.out, kCalcStart + "6 * 7 = 42\n" + kCalcFactorials + "calc: 1 evaluation(s)\n");
    EXPECT_EQ(ran.err, "");
    EXPECT_EQ(ran.status, 0);
}

TEST_F(CalcExample, PackedModuleRunsTheSame) {
    // Input and output have the same name, so the packed module takes the place of the plain one;
    // the workshop belongs to this test alone.
    ASSERT_EQ(shop.run(std::string(HLMPACK_PATH) + " CALC.HLM CALC.HLM").status, 0);
    ASSERT_EQ(u32(shop.read("CALC.HLM"), format::OffFormatVersion), 0x84u);
    // 2^40 is 256 * 2^32, so its low 32-bit word, which the call returns, is 0. The module itself
    // gets no arguments and prints no "2 ^ 40 =" line.
    Result ran = shop.hlmrun("--call calc_eval 2 ^ 40 -- CALC.HLM");
    EXPECT_EQ(ran.out, kCalcStart + kCalcFactorials + "calc_eval returned 0\ncalc: 1 evaluation(s)\n");
    EXPECT_EQ(ran.status, 0);
}

TEST_F(CalcExample, RefusalEndsWithTheStartProceduresValue) {
    // Four words do not fit A OP B. The output stops at the usage line: no evaluation count
    // follows when the start procedure refuses.
    Result ran = shop.hlmrun("CALC.HLM too many words here");
    EXPECT_EQ(ran.out, kCalcStart + "usage: CALC [A OP B]\n");
    EXPECT_EQ(ran.err, "hlmrun: CALC.HLM refused to load: its start procedure returned 1\n");
    EXPECT_EQ(ran.status, 1);
}

// Both results are kept because an exit status holds only 8 bits: 300 is printed in full but ends
// the run with 300 - 256 = 44.
struct CallCase {
    const char* arguments;  // between --call calc_eval and --
    const char* printed;    // the value hlmrun prints
    int status;             // the value modulo 256
};

TEST_F(CalcExample, CallTakesIntegerAndStringArgumentsAndEndsWithTheResult) {
    // The cases cross the 32-bit and the 8-bit limit. For example 3^13 = 1594323 leaves 211 in the
    // status, and -7 % 3 keeps the sign of the dividend, so -1 ends as 255.
    const CallCase cases[] = {
        {"6 '*' 7", "42", 42},
        {"-20 + 3", "-17", 239},               // a negative result, modulo 256
        {"0x10 - +1", "15", 15},               // hex and an explicit sign
        {"300 + 0", "300", 44},                // beyond a byte
        {"84 g -36", "12", 12},                // the nasm function
        {"3 ^ 13", "1594323", 1594323 & 255},  // 64-bit power
        {"2 ^ 32", "0", 0},                    // the low word of 2^32
        {"-7 % 3", "-1", 255},
        {"0xFFFFFFFF + 1", "0", 0},  // an unsigned 32-bit word
    };
    for (const CallCase& c : cases) {
        Result ran = shop.hlmrun(std::string("--call calc_eval ") + c.arguments + " -- CALC.HLM");
        // Each case is a new process, so the evaluation count is 1 every time.
        EXPECT_EQ(ran.out,
                  kCalcStart + kCalcFactorials + "calc_eval returned " + c.printed + "\ncalc: 1 evaluation(s)\n")
            << c.arguments;
        EXPECT_EQ(ran.err, "") << c.arguments;
        EXPECT_EQ(ran.status, c.status) << c.arguments;
    }
    // A string that looks nearly like a number stays a string: "1x" is not
    // an operator calc knows.
    Result text = shop.hlmrun("--call calc_eval 1 1x 2 -- CALC.HLM");
    EXPECT_NE(text.out.find("calc: unknown operator 1x\ncalc_eval returned 0\n"), std::string::npos) << text.out;

    // Several calls run in order; the status is the last one's.
    Result two = shop.hlmrun("--call calc_eval 1 + 1 -- --call calc_evaluations -- CALC.HLM");
    // The second call sees the evaluation made by the first, so both ran in the same loaded
    // module; asking for the count does not add to it.
    EXPECT_EQ(two.out, kCalcStart + kCalcFactorials +
                           "calc_eval returned 2\ncalc_evaluations returned 1\ncalc: 1 evaluation(s)\n");
    EXPECT_EQ(two.status, 1);
}

#ifdef CLANG_PATH
TEST(CalcExampleClang, RunsTheSameAtO2AndOs) {
    for (const char* optimisation : {"-O2", "-Os"}) {
        // A new workshop for each level keeps objects of the -O2 build out of the -Os one.
        Workshop shop;
        ASSERT_NO_FATAL_FAILURE(shop.buildCalc(optimisation, CLANG_PATH));
        Result ran = shop.hlmrun("CALC.HLM 3 ^ 5");
        EXPECT_EQ(ran.out, kCalcStart + "3 ^ 5 = 243\n" + kCalcFactorials + "calc: 1 evaluation(s)\n") << optimisation;
        EXPECT_EQ(ran.status, 0);
    }
}
#endif

const std::string kMathUserRun =
    "mathlib: loaded\n"
    "mathuser: loaded\n"
    "mathuser: 5 squared is 25\n"
    "mathuser: 3^2 + 4^2 = 25\n"
    "mathuser: mathlib counted 3 call(s)\n"
    "mathuser: unloaded\n"
    "mathlib: unloaded after 3 call(s)\n";

class AutoLoadExample : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(shop.buildMathLib());
        ASSERT_NO_FATAL_FAILURE(shop.buildMathUser());
    }
    // Moves MATHLIB.HLM to `to` (relative to the workshop).
    void moveLibrary(const std::string& to) const {
        // The target directory has to exist before the rename. Both calls throw on failure, which
        // gtest reports as a failed test.
        fs::create_directories((shop.dir() / to).parent_path());
        fs::rename(shop.dir() / "MATHLIB.HLM", shop.dir() / to);
    }
    Workshop shop;
};

TEST_F(AutoLoadExample, LibraryBesideTheUserIsLoadedFirstAndUnloadedLast) {
    Result ran = shop.hlmrun("MATHUSER.HLM 5");
    EXPECT_EQ(ran.out, kMathUserRun);
    EXPECT_EQ(ran.err, "");
    EXPECT_EQ(ran.status, 0);
}

TEST_F(AutoLoadExample, LibraryIsFoundCaseBlindOnThePathAndPacked) {
    // With the library gone from the user's directory, only a search path can lead to it. The
    // missing directory listed first in both cases must be passed over, not end the search.
    moveLibrary("libs/mathlib.hlm");
    ASSERT_EQ(shop.run(std::string(HLMPACK_PATH) + " libs/mathlib.hlm libs/mathlib.hlm").status, 0);
    struct {
        const char* environment;
        const char* arguments;
    } cases[] = {
        {"", "--path /nonexistent:libs MATHUSER.HLM 5"},
        {"HLM_PATH=/nonexistent:libs", "MATHUSER.HLM 5"},
    };
    for (const auto& c : cases) {
        // The environment text stands before the command as a shell assignment, so it holds for
        // this one run; an empty one leaves just a leading space.
        Result ran = shop.run(std::string(c.environment) + " " + shellQuoted(HLMRUN_PATH) + " " + c.arguments);
        EXPECT_EQ(ran.out, kMathUserRun) << c.arguments;
        EXPECT_EQ(ran.err, "") << c.arguments;
        EXPECT_EQ(ran.status, 0) << c.arguments;
    }
    // --path comes before HLM_PATH, and both before the module's directory.
    fs::create_directories(shop.dir() / "first");
    fs::copy_file(shop.dir() / "libs/mathlib.hlm", shop.dir() / "first/MathLib.HLM");
    // Three copies now exist, and their different spelling and directories let the --verbose line
    // tell which was taken. The first run must choose first/ over libs/, the second libs/ over the
    // copy beside the module.
    fs::copy_file(shop.dir() / "libs/mathlib.hlm", shop.dir() / "MATHLIB.HLM");
    Result first = shop.run("HLM_PATH=libs " + shellQuoted(HLMRUN_PATH) + " --verbose --path first MATHUSER.HLM 5");
    EXPECT_EQ(first.out, kMathUserRun);
    EXPECT_NE(first.err.find("auto-load module MathLib: first/MathLib.HLM\n"), std::string::npos) << first.err;
    Result second = shop.run("HLM_PATH=libs " + shellQuoted(HLMRUN_PATH) + " --verbose MATHUSER.HLM 5");
    EXPECT_NE(second.err.find("auto-load module MathLib: libs/mathlib.hlm\n"), std::string::npos) << second.err;
}

TEST_F(AutoLoadExample, VerboseSaysWhereEachModuleAndImageWent) {
    Result ran = shop.hlmrun("--verbose MATHUSER.HLM 5");
    EXPECT_EQ(ran.out, kMathUserRun);
    // The messages go to the error stream, so the module's output stays as in a plain run.
    // Addresses are matched only up to "0x", as their values are not part of the test.
    EXPECT_NE(ran.err.find("auto-load module MathLib: ./MATHLIB.HLM"), std::string::npos) << ran.err;
    EXPECT_NE(ran.err.find("MATHLIB.HLM: module MATHLIB.HLM, code image at 0x"), std::string::npos) << ran.err;
    EXPECT_NE(ran.err.find("MATHUSER.HLM: module MATHUSER.HLM, code image at 0x"), std::string::npos) << ran.err;
    EXPECT_NE(ran.err.find("data image at 0x"), std::string::npos) << ran.err;
    EXPECT_EQ(ran.status, 0);
}

// Reads one line of the server's output file, waiting for it to appear.
std::string waitForLine(const fs::path& file, const std::string& start) {
    // Gives up after 1500 pauses of 10 ms, about 15 seconds. The file is opened anew on each try,
    // since it may not exist yet and reading must start at its beginning.
    for (int tries = 0; tries < 1500; ++tries) {
        FILE* in = std::fopen(file.c_str(), "r");
        char line[200];
        while (in && std::fgets(line, sizeof line, in))
            if (std::string(line).rfind(start, 0) == 0) {
                std::fclose(in);
                return line;
            }
        if (in) std::fclose(in);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // An empty string means that the time ran out; a line that was found is never empty.
    return "";
}

std::string echoThrough(int port, const std::string& message) {
    int client = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(client);
        // The text stands in for a reply, so the caller's comparison fails and shows the reason.
        return "(no connection)";
    }
    std::size_t sent = 0;
    // send may take only part of the data, so the loop goes on from the first unsent byte. After
    // an error the reply comes out short and the comparison fails.
    while (sent < message.size()) {
        ssize_t n = send(client, message.data() + sent, message.size() - sent, 0);
        if (n <= 0) break;
        sent += std::size_t(n);
    }
    // Closing only the sending side tells the server that the input is complete while the reply
    // can still be read. Without it, the server and the loop below could wait for each other.
    shutdown(client, SHUT_WR);
    std::string reply;
    char buffer[4096];
    // A reply may arrive in pieces: 20000 bytes need at least five reads of 4096. The loop ends at
    // 0, when the server closes, or on an error.
    for (ssize_t n; (n = recv(client, buffer, sizeof buffer, 0)) > 0;) reply.append(buffer, std::size_t(n));
    close(client);
    return reply;
}

TEST(EchoExample, EchoesWhatClientsSendOverLoopback) {
    Workshop shop;
    ASSERT_NO_FATAL_FAILURE(shop.buildEcho());
    Result ran;
    // The server ends after two connections, or is stopped after a minute
    // should a client never reach it.
    std::thread server([&] {
        // The output goes to a file so that the port can be read while the server runs; cat then
        // passes it to ran.out. The status is saved first, because cat would replace it.
        ran = shop.run("timeout 60 " + shellQuoted(HLMRUN_PATH) +
                       " ECHO.HLM 0 2 >echo.log 2>&1; status=$?; cat echo.log; exit $status");
    });
    std::string listening = waitForLine(shop.dir() / "echo.log", "echo: listening on 127.0.0.1 port ");
    if (listening.empty()) {
        // The thread must be joined before FAIL returns, as destroying a joinable thread ends the
        // program. Joining also makes ran complete before it is read.
        server.join();
        FAIL() << "the server did not start: " << ran.out;
    }
    // The port follows the last space, and stoi stops at the line's newline.
    int port = std::stoi(listening.substr(listening.rfind(' ') + 1));
    std::string big(20000, 'x');
    // The 26-letter cycle does not divide a 4096-byte block (remainder 14), so a lost or repeated
    // block shifts the letters and shows.
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = char('a' + i % 26);
    // These checks are EXPECT, not ASSERT, because an early return would leave the server thread
    // unjoined.
    EXPECT_EQ(echoThrough(port, "hello, echo"), "hello, echo");
    EXPECT_EQ(echoThrough(port, big), big);
    server.join();
    // listening still ends in its newline, so the next expected line can follow it directly.
    EXPECT_EQ(ran.out, listening +
                           "echo: connection 1: 11 bytes echoed\n"
                           "echo: connection 2: 20000 bytes echoed\n");
    EXPECT_EQ(ran.status, 0);
}

}  // namespace
