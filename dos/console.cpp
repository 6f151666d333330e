// One keystroke without echo. From a terminal the key is read in raw mode
// (no echo, no line editing, Enter as 13) and the terminal is restored after
// the read; cursor and function keys, which a terminal sends as escape
// sequences, come back as DOS extended keys: 0, then the scan code on the
// next call. From a pipe or file it is one byte, a line feed counting as
// Enter. End of input returns -1, so nothing ever waits on a closed pipe.
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "dos/internal.h"

namespace dos {

namespace {

// The scan code of an extended key waiting for the next readKey call; -1 when
// none. The only state the console keeps.
int pendingScanCode = -1;

int readByte() {
    for (;;) {
        unsigned char byte;
        ssize_t got = ::read(STDIN_FILENO, &byte, 1);
        if (got == 1) return byte;
        if (got < 0 && errno == EINTR) continue;
        return -1;
    }
}

bool moreInputWithin(int milliseconds) {
    struct pollfd waiting {};
    waiting.fd = STDIN_FILENO;
    waiting.events = POLLIN;
    return ::poll(&waiting, 1, milliseconds) > 0 && (waiting.revents & POLLIN) != 0;
}

// DOS scan code for the tail of an escape sequence ("[A", "OH", "[5~", ...).
int scanCodeFor(const std::string& tail) {
    struct Key {
        const char* sequence;
        int scanCode;
    };
    static const Key keys[] = {
        {"[A", 72},  {"[B", 80},  {"[C", 77}, {"[D", 75}, {"[H", 71},  {"[F", 79},  {"OA", 72},  {"OB", 80},
        {"OC", 77},  {"OD", 75},  {"OH", 71}, {"OF", 79}, {"[1~", 71}, {"[4~", 79}, {"[5~", 73}, {"[6~", 81},
        {"[3~", 83}, {"[2~", 82}, {"OP", 59}, {"OQ", 60}, {"OR", 61},  {"OS", 62},
    };
    for (const Key& key : keys) {
        if (tail == key.sequence) return key.scanCode;
    }
    return 0;
}

int readTerminalKey() {
    struct termios saved;
    if (::tcgetattr(STDIN_FILENO, &saved) != 0) return readByte();
    struct termios raw = saved;
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ECHONL | IEXTEN));
    raw.c_iflag &= static_cast<tcflag_t>(~(ICRNL | INLCR | IGNCR | IXON));
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    ::tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    int key = readByte();
    if (key == 27 && moreInputWithin(30)) {
        // An escape sequence: collect it and turn it into an extended key.
        std::string tail;
        while (tail.size() < 8 && moreInputWithin(5)) {
            int next = readByte();
            if (next < 0) break;
            tail += static_cast<char>(next);
            if (tail.size() >= 2 && ((next >= 'A' && next <= 'Z') || next == '~')) break;
        }
        key = 0;
        pendingScanCode = scanCodeFor(tail);
    }
    ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    return key;
}

}  // namespace

int readKey() {
    if (pendingScanCode >= 0) {
        int code = pendingScanCode;
        pendingScanCode = -1;
        return code;
    }
    if (::isatty(STDIN_FILENO)) return readTerminalKey();
    int key = readByte();
    return key == '\n' ? '\r' : key;
}

}  // namespace dos
