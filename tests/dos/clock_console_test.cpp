// DOS dates and times of files (local time, 2-second steps, a stamp set on an
// open file surviving later writes and the close), the system clock, and
// readKey on a pipe and at end of input (run in a child process whose
// standard input is replaced).
#include <fcntl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <ctime>

#include "dos/dos.h"
#include "fixture.h"

namespace {

// The seconds of the system clock the programs read. std::time may lag it by
// a clock tick, so a reading taken just after a program's could still show
// the second before.
std::time_t preciseNow() { return std::chrono::system_clock::to_time_t(std::chrono::system_clock::now()); }

using Clock = DosTest;

uint16_t dosDate(int year, int month, int day) {
    return static_cast<uint16_t>(((year - 1980) << 9) | (month << 5) | day);
}
uint16_t dosTime(int hour, int minute, int second) {
    return static_cast<uint16_t>((hour << 11) | (minute << 5) | (second / 2));
}

TEST_F(Clock, SetDateTimeSurvivesLaterWritesAndClose) {
    const dos::DosDateTime stamp{dosDate(1995, 1, 17), dosTime(13, 45, 58)};
    int error = -1;
    dos::File file = dos::createFile("C:\\OUT.HLM", error);
    ASSERT_EQ(error, dos::NoError);
    file.write("header", 6);
    ASSERT_EQ(file.setDateTime(stamp), dos::NoError);
    dos::DosDateTime read;
    ASSERT_EQ(file.getDateTime(read), dos::NoError);
    EXPECT_EQ(read.date, stamp.date);
    EXPECT_EQ(read.time, stamp.time);
    file.write("more", 4);  // moves the host time; close puts the stamp back
    ASSERT_EQ(file.close(), dos::NoError);

    dos::File again = dos::openForRead("C:\\out.hlm", error);
    ASSERT_EQ(again.getDateTime(read), dos::NoError);
    EXPECT_EQ(read.date, stamp.date);
    EXPECT_EQ(read.time, stamp.time);
    // The host sees the same local time.
    struct tm expected {};
    expected.tm_year = 95;
    expected.tm_mon = 0;
    expected.tm_mday = 17;
    expected.tm_hour = 13;
    expected.tm_min = 45;
    expected.tm_sec = 58;
    expected.tm_isdst = -1;
    auto hostTime = fs::last_write_time(drive + "/OUT.HLM");
    auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::file_clock::to_sys(hostTime).time_since_epoch())
            .count();
    EXPECT_EQ(seconds, static_cast<long long>(std::mktime(&expected)));

    // The stamp is also kept when the file object is destroyed without close().
    {
        dos::File scoped = dos::openForReadWrite("C:\\OUT.HLM", error);
        ASSERT_EQ(scoped.setDateTime({dosDate(2001, 6, 30), dosTime(0, 0, 0)}), dos::NoError);
        scoped.writeAt(0, "H", 1);
    }
    again = dos::openForRead("C:\\OUT.HLM", error);
    ASSERT_EQ(again.getDateTime(read), dos::NoError);
    EXPECT_EQ(read.date, dosDate(2001, 6, 30));
    EXPECT_EQ(read.time, 0);
}

TEST_F(Clock, HostTimesBecomeTwoSecondStepsAndBadStampsAreRefused) {
    writeHost(drive + "/odd.txt", "x");
    struct tm local {};
    local.tm_year = 110;
    local.tm_mon = 1;
    local.tm_mday = 28;
    local.tm_hour = 23;
    local.tm_min = 59;
    local.tm_sec = 59;
    local.tm_isdst = -1;
    std::time_t when = std::mktime(&local);
    fs::last_write_time(drive + "/odd.txt",
                        std::chrono::file_clock::from_sys(std::chrono::system_clock::from_time_t(when)));
    int error = -1;
    dos::File file = dos::openForReadWrite("C:\\ODD.TXT", error);
    dos::DosDateTime read;
    ASSERT_EQ(file.getDateTime(read), dos::NoError);
    EXPECT_EQ(read.date, dosDate(2010, 2, 28));
    EXPECT_EQ(read.time, dosTime(23, 59, 58));
    std::vector<dos::DirEntry> found;
    ASSERT_EQ(dos::findFiles("C:\\ODD.TXT", 0, found), dos::NoError);
    EXPECT_EQ(found.at(0).stamp.date, read.date);
    EXPECT_EQ(found.at(0).stamp.time, read.time);

    // Before 1980 DOS has no date: the earliest stamp stands in.
    writeHost(drive + "/old.txt", "x");
    fs::last_write_time(drive + "/old.txt",
                        std::chrono::file_clock::from_sys(std::chrono::system_clock::from_time_t(86400 * 365)));
    ASSERT_EQ(dos::findFiles("C:\\OLD.TXT", 0, found), dos::NoError);
    EXPECT_EQ(found.at(0).stamp.date, dosDate(1980, 1, 1));
    EXPECT_EQ(found.at(0).stamp.time, 0);

    const dos::DosDateTime bad[] = {
        {dosDate(1990, 13, 1), 0},
        {dosDate(1990, 0, 1), 0},
        {dosDate(1990, 2, 30), 0},
        {dosDate(1991, 2, 29), 0},
        {dosDate(1990, 1, 0), 0},
        {dosDate(1990, 1, 1), dosTime(24, 0, 0)},
        {dosDate(1990, 1, 1), static_cast<uint16_t>(dosTime(1, 60, 0))},
        {dosDate(1990, 1, 1), static_cast<uint16_t>(30)},
    };
    for (const auto& stamp : bad) {
        EXPECT_EQ(file.setDateTime(stamp), dos::InvalidArgument) << stamp.date << " " << stamp.time;
    }
    ASSERT_EQ(file.getDateTime(read), dos::NoError);
    EXPECT_EQ(read.time, dosTime(23, 59, 58));                             // unchanged
    EXPECT_EQ(file.setDateTime({dosDate(1992, 2, 29), 0}), dos::NoError);  // a leap day
    file.close();
    EXPECT_EQ(file.getDateTime(read), dos::BadHandle);
    EXPECT_EQ(file.setDateTime({dosDate(1992, 2, 29), 0}), dos::BadHandle);
}

TEST(SystemClock, NowIsLocalTimeWithHundredths) {
    std::time_t before = preciseNow();
    dos::SystemDateTime now = dos::now();
    std::time_t after = preciseNow();
    struct tm local {};
    local.tm_year = now.year - 1900;
    local.tm_mon = now.month - 1;
    local.tm_mday = now.day;
    local.tm_hour = now.hour;
    local.tm_min = now.minute;
    local.tm_sec = now.second;
    local.tm_isdst = -1;
    std::time_t reported = std::mktime(&local);
    EXPECT_GE(reported, before);
    EXPECT_LE(reported, after);
    EXPECT_EQ(now.dayOfWeek, local.tm_wday);
    EXPECT_GE(now.hundredths, 0);
    EXPECT_LE(now.hundredths, 99);
}

// Runs readKey `count` times in a child whose standard input is `input` (or
// /dev/null when `input` is null) and returns the keys it read.
std::vector<int> keysFromChild(const char* input, std::size_t inputLength, int count) {
    int toChild[2];
    int fromChild[2];
    if (::pipe(toChild) != 0 || ::pipe(fromChild) != 0) return {};
    pid_t child = ::fork();
    if (child == 0) {
        ::close(toChild[1]);
        ::close(fromChild[0]);
        ::dup2(toChild[0], STDIN_FILENO);
        for (int i = 0; i < count; ++i) {
            int key = dos::readKey();
            if (::write(fromChild[1], &key, sizeof key) != sizeof key) ::_exit(2);
        }
        ::_exit(0);
    }
    ::close(toChild[0]);
    ::close(fromChild[1]);
    if (input != nullptr && inputLength > 0) {
        if (::write(toChild[1], input, inputLength) != static_cast<ssize_t>(inputLength)) return {};
    }
    ::close(toChild[1]);  // end of input
    std::vector<int> keys;
    int key;
    while (::read(fromChild[0], &key, sizeof key) == sizeof key) keys.push_back(key);
    ::close(fromChild[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    return keys;
}

TEST(ReadKey, OneByteFromAPipeAndEndOfInputIsAKey) {
    const char bytes[] = {'y', '\n', '\r', '\x1b', '\0', '\xe0'};
    EXPECT_EQ(keysFromChild(bytes, sizeof bytes, 8), (std::vector<int>{'y', 13, 13, 27, 0, 0xE0, -1, -1}));
    EXPECT_EQ(keysFromChild(nullptr, 0, 3), (std::vector<int>{-1, -1, -1}));
}

// On a terminal: no echo, Enter as 13, an escape sequence as an extended key
// (0, then the scan code), ESC alone as 27, and the terminal's settings
// restored after every key. The child reads from the slave side of a pseudo
// terminal; each key is typed only once the child has put it in raw mode, so
// nothing reaches the line discipline in cooked mode.
TEST(ReadKey, TerminalInRawModeRestoredAfterEachKey) {
    int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    int slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
    struct termios cooked;
    ASSERT_EQ(::tcgetattr(slave, &cooked), 0);
    int fromChild[2];
    ASSERT_EQ(::pipe(fromChild), 0);
    const int keyCount = 5;
    pid_t child = ::fork();
    if (child == 0) {
        ::close(master);
        ::close(fromChild[0]);
        ::dup2(slave, STDIN_FILENO);
        for (int i = 0; i < keyCount; ++i) {
            int key = dos::readKey();
            if (::write(fromChild[1], &key, sizeof key) != sizeof key) ::_exit(2);
        }
        struct termios after;
        ::tcgetattr(STDIN_FILENO, &after);
        bool restored = after.c_lflag == cooked.c_lflag && after.c_iflag == cooked.c_iflag;
        ::_exit(restored ? 0 : 3);
    }
    ::close(fromChild[1]);
    auto waitForRawMode = [&] {
        for (int tries = 0; tries < 2000; ++tries) {
            struct termios now;
            if (::tcgetattr(slave, &now) == 0 && (now.c_lflag & ICANON) == 0) return true;
            ::usleep(1000);
        }
        return false;
    };
    const std::string typed[] = {"a", "\r", "\x1b[A", "\x1b"};
    std::vector<int> keys;
    int key;
    for (const std::string& bytes : typed) {
        ASSERT_TRUE(waitForRawMode());
        ASSERT_EQ(::write(master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        ASSERT_EQ(::read(fromChild[0], &key, sizeof key), static_cast<ssize_t>(sizeof key));
        keys.push_back(key);
        if (key == 0) {  // the scan code follows without another keystroke
            ASSERT_EQ(::read(fromChild[0], &key, sizeof key), static_cast<ssize_t>(sizeof key));
            keys.push_back(key);
        }
    }
    EXPECT_EQ(keys, (std::vector<int>{'a', 13, 0, 72, 27}));
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    // Nothing was echoed to the terminal.
    ::fcntl(master, F_SETFL, O_NONBLOCK);
    char echoed[16];
    EXPECT_LE(::read(master, echoed, sizeof echoed), 0);
    ::close(fromChild[0]);
    ::close(slave);
    ::close(master);
}

}  // namespace
