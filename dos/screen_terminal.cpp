// The user's terminal as a full-screen text display: entering and leaving
// full-screen mode, drawing the cell model, reading keys, the interrupt key
// and timed waits.
//
// Full-screen mode is the alternate screen with the cursor hidden and line
// wrap off, and the input side without echo or line editing; the interrupt
// key keeps raising SIGINT, so Ctrl-C works during copying too. The signal
// handler only sets a flag: the program's handler runs at the next key wait,
// pause or checkInterrupt(), in ordinary code. The terminating signals
// (SIGTERM, SIGHUP, SIGQUIT, SIGPIPE) put the terminal back before they end the
// process, since the program's own clean-up cannot run then.
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <string>
#include <thread>

#include "dos/dos.h"
#include "dos/screen.h"

namespace dos {

namespace {

const char enterSequence[] = "\x1b[?1049h\x1b[?7l\x1b[?25l\x1b[0m\x1b[H\x1b[2J";
const char leaveSequence[] = "\x1b[0m\x1b[?7h\x1b[?25h\x1b[?1049l";

struct TerminalState {
    bool open = false;
    bool inputIsTerminal = false;
    bool monochrome = false;
    struct termios savedInput {};
    TextScreen shown;         // what the terminal shows now
    bool shownValid = false;  // false: the next present draws every cell
    struct sigaction savedTerminating[4]{};
};
TerminalState terminal;

const int terminatingSignals[4] = {SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};

volatile sig_atomic_t interruptPending = 0;
volatile sig_atomic_t resizePending = 0;
void (*interruptHandler)() = nullptr;
int unreadByte = -1;

void writeAll(const char* data, std::size_t length) {
    while (length > 0) {
        ssize_t written = ::write(STDOUT_FILENO, data, length);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        data += written;
        length -= static_cast<std::size_t>(written);
    }
}

extern "C" void onInterruptSignal(int) { interruptPending = 1; }
extern "C" void onResizeSignal(int) { resizePending = 1; }

// Only async-signal-safe calls: write, tcsetattr, sigaction, raise.
extern "C" void onTerminatingSignal(int signalNumber) {
    writeAll(leaveSequence, sizeof leaveSequence - 1);
    if (terminal.inputIsTerminal) ::tcsetattr(STDIN_FILENO, TCSANOW, &terminal.savedInput);
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    ::sigaction(signalNumber, &standard, nullptr);
    ::raise(signalNumber);
}

void handleResize() {
    if (!resizePending) return;
    resizePending = 0;
    if (!terminal.open) return;
    TextScreen again = terminal.shown;
    terminal.shownValid = false;
    presentScreen(again);
}

// Standard input as a byte source for decodeKey, waiting in short slices so
// that the interrupt key and a resize are seen while nothing is typed.
struct StandardInput {
    int next(int timeout) {
        if (unreadByte >= 0) {
            int byte = unreadByte;
            unreadByte = -1;
            return byte;
        }
        int waited = 0;
        for (;;) {
            checkInterrupt();
            handleResize();
            int slice = timeout < 0 ? 100 : std::min(100, timeout - waited);
            struct pollfd waiting {};
            waiting.fd = STDIN_FILENO;
            waiting.events = POLLIN;
            int ready = ::poll(&waiting, 1, slice);
            if (ready > 0) {
                unsigned char byte;
                ssize_t got = ::read(STDIN_FILENO, &byte, 1);
                if (got == 1) return byte;
                if (got < 0 && errno == EINTR) continue;
                return -1;
            }
            if (ready < 0 && errno != EINTR) return -1;
            if (ready == 0 && timeout >= 0) {
                waited += slice;
                if (waited >= timeout) return -2;
            }
        }
    }
    void unread(int byte) { unreadByte = byte; }
};

long hundredthsOfDay(const SystemDateTime& time) {
    return ((time.hour * 60L + time.minute) * 60L + time.second) * 100L + time.hundredths;
}

}  // namespace

void openTerminal(bool monochrome) {
    if (terminal.open) return;
    terminal.monochrome = monochrome;
    terminal.inputIsTerminal = ::isatty(STDIN_FILENO) && ::tcgetattr(STDIN_FILENO, &terminal.savedInput) == 0;
    struct sigaction restoring {};
    restoring.sa_handler = onTerminatingSignal;
    sigemptyset(&restoring.sa_mask);
    for (int i = 0; i < 4; ++i) ::sigaction(terminatingSignals[i], &restoring, &terminal.savedTerminating[i]);
    struct sigaction resizing {};
    resizing.sa_handler = onResizeSignal;
    resizing.sa_flags = SA_RESTART;
    sigemptyset(&resizing.sa_mask);
    ::sigaction(SIGWINCH, &resizing, nullptr);
    if (terminal.inputIsTerminal) {
        struct termios raw = terminal.savedInput;
        raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | IEXTEN));
        raw.c_lflag |= ISIG;
        raw.c_iflag &= static_cast<tcflag_t>(~(IXON | ICRNL | INLCR | IGNCR));
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        raw.c_cc[VSUSP] = _POSIX_VDISABLE;  // no stopping half-way with the terminal in this state
        raw.c_cc[VQUIT] = _POSIX_VDISABLE;
        ::tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    }
    writeAll(enterSequence, sizeof enterSequence - 1);
    terminal.open = true;
    terminal.shownValid = false;
}

void closeTerminal() {
    if (!terminal.open) return;
    writeAll(leaveSequence, sizeof leaveSequence - 1);
    if (terminal.inputIsTerminal) ::tcsetattr(STDIN_FILENO, TCSANOW, &terminal.savedInput);
    for (int i = 0; i < 4; ++i) ::sigaction(terminatingSignals[i], &terminal.savedTerminating[i], nullptr);
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    ::sigaction(SIGWINCH, &standard, nullptr);
    terminal.open = false;
}

void presentScreen(const TextScreen& screen) {
    if (!terminal.open) return;
    std::string out;
    int currentAttribute = -1;
    if (!terminal.shownValid) out += "\x1b[0m\x1b[H\x1b[2J";
    for (int row = 0; row < ScreenRows; ++row) {
        int nextColumn = -1;  // where the terminal's cursor stands after the last character written
        for (int column = 0; column < ScreenColumns; ++column) {
            const ScreenCell& cell = cellAt(screen, row, column);
            const ScreenCell& old = cellAt(terminal.shown, row, column);
            if (terminal.shownValid && cell.character == old.character && cell.attribute == old.attribute) continue;
            if (column != nextColumn) out += "\x1b[" + std::to_string(row + 1) + ";" + std::to_string(column + 1) + "H";
            if (cell.attribute != currentAttribute) {
                out += attributeSequence(cell.attribute, terminal.monochrome);
                currentAttribute = cell.attribute;
            }
            out += cp437ToUtf8(cell.character);
            nextColumn = column + 1;
        }
    }
    if (cursorVisible(screen)) {
        out += "\x1b[" + std::to_string(screen.cursorRow + 1) + ";" + std::to_string(screen.cursorColumn + 1) + "H";
        out += "\x1b[?25h";
    } else {
        out += "\x1b[?25l";
    }
    writeAll(out.data(), out.size());
    terminal.shown = screen;
    terminal.shownValid = true;
}

int readScreenKey() {
    StandardInput input;
    for (;;) {
        int key = decodeKey(input);
        if (key != 3) return key;
        // Ctrl-C as a byte: standard input is no terminal, or the terminal
        // does not raise the signal.
        interruptPending = 1;
        checkInterrupt();
    }
}

void setInterruptHandler(void (*handler)()) {
    interruptHandler = handler;
    struct sigaction interrupting {};
    interrupting.sa_handler = onInterruptSignal;
    interrupting.sa_flags = SA_RESTART;  // file operations carry on; key waits poll the flag
    sigemptyset(&interrupting.sa_mask);
    ::sigaction(SIGINT, &interrupting, nullptr);
}

void checkInterrupt() {
    if (interruptPending && interruptHandler != nullptr) {
        interruptPending = 0;
        interruptHandler();
    }
}

void waitHundredths(int hundredths) {
    constexpr long day = 24L * 60 * 60 * 100;
    long start = hundredthsOfDay(now());
    for (;;) {
        checkInterrupt();
        handleResize();
        long elapsed = (hundredthsOfDay(now()) - start + day) % day;  // a wait across midnight
        if (elapsed >= hundredths) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace dos
