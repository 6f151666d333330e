// The text screen of a full-screen program: an 80 x 25 cell model that the
// program draws into (a code page 437 character and a DOS colour attribute per
// cell, and a cursor), and the user's terminal that shows it.
//
// The cell model is plain data, so a program's screens can be checked without
// a terminal. The terminal side turns attributes into the 16 terminal colours
// (or, without colour, into the monochrome adapter's two attributes), code
// page 437 into Unicode, and restores the terminal on every way out. Keys are
// read from the same terminal: printable characters, Backspace, Enter and ESC
// come through; the escape sequences of cursor and function keys come as one
// KeyExtended, which full-screen input ignores.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace dos {

constexpr int ScreenRows = 25;
constexpr int ScreenColumns = 80;

struct ScreenCell {
    uint8_t character = ' ';
    uint8_t attribute = 0x07;
};

// The screen: row-major cells and the hardware cursor. A cursor outside the
// visible area (row 24, column 80 is where programs park it) is not shown.
struct TextScreen {
    std::vector<ScreenCell> cells = std::vector<ScreenCell>(ScreenRows * ScreenColumns);
    int cursorRow = ScreenRows - 1;
    int cursorColumn = ScreenColumns;
};

enum class FrameStyle {
    Single,          // single lines all round
    DoubleVertical,  // double vertical lines, single horizontal lines
};

// Cell access; row and column must be on the screen.
ScreenCell& cellAt(TextScreen& screen, int row, int column);
const ScreenCell& cellAt(const TextScreen& screen, int row, int column);

// Fills the rectangle top..bottom x left..right (inclusive, clipped to the
// screen) with one character and attribute.
void fillArea(TextScreen& screen, int top, int left, int bottom, int right, uint8_t character, uint8_t attribute);
// Writes text from (row, column) in one attribute; what falls off the right
// edge is dropped.
void writeText(TextScreen& screen, int row, int column, const std::string& text, uint8_t attribute);
// Draws a frame round the rectangle and blanks its inside, all in one
// attribute. A non-empty title is centred in the top line, with a blank on
// each side.
void drawFrame(TextScreen& screen, int top, int left, int bottom, int right, uint8_t attribute, FrameStyle style,
               const std::string& title = "");
void placeCursor(TextScreen& screen, int row, int column);
void parkCursor(TextScreen& screen);  // row 24, column 80: out of sight
bool cursorVisible(const TextScreen& screen);

// The 80 characters of one row, as code page 437 bytes.
std::string screenRowText(const TextScreen& screen, int row);

// The Unicode form of a code page 437 character, UTF-8 encoded (NUL shows as
// a blank).
const char* cp437ToUtf8(uint8_t character);

// What a monochrome adapter shows for an attribute: 0x70 (inverse) when the
// background nibble is above 1, else 0x07.
uint8_t monochromeAttribute(uint8_t attribute);
// The terminal control sequence that selects an attribute: the DOS colours
// mapped onto the 16 terminal colours (bright foregrounds for 8-15, bit 7
// as blink), or, for a monochrome terminal, plain or inverse text.
std::string attributeSequence(uint8_t attribute, bool monochrome);
// False when the user asked for no colour (NO_COLOR set and not empty) or
// the terminal type has no colours (unset, "dumb", a "-m"/"-mono" variant,
// the vt terminals).
bool terminalHasColour();

// The user's terminal in full-screen mode, from openTerminal() until
// closeTerminal() (or the end of the process). Opening switches to the
// alternate screen, hides the cursor and reads keys without echo or line
// editing; the interrupt key still raises the interrupt signal. Closing puts
// everything back, and so does a terminating signal.
void openTerminal(bool monochrome);
void closeTerminal();
// Shows the cell model on the terminal (only the cells that changed since
// the last call) and places or hides the cursor.
void presentScreen(const TextScreen& screen);

// Keys as full-screen input sees them.
enum ScreenKey : int {
    KeyEndOfInput = -1,
    KeyBackspace = 8,
    KeyEnter = 13,
    KeyEscape = 27,
    KeyExtended = 0x100,  // a cursor, function or other non-character key
};

// Waits for one key on standard input. Runs the interrupt handler when the
// interrupt key was pressed meanwhile.
int readScreenKey();

// Turns a byte stream into keys. `input.next(timeoutMilliseconds)` returns
// the next byte, -1 at end of input, or -2 when nothing came within the
// timeout (a timeout of -1 waits for ever); `input.unread(byte)` gives one
// byte back. A lone ESC is ESC, and so is an ESC followed by another ESC
// (which is then the next key); ESC followed at once by "[" or "O" starts a
// sequence that ends at its final byte; ESC and another byte is an Alt key;
// all of those but ESC give KeyExtended. A multi-byte UTF-8 character is
// KeyExtended too; DEL and 8 are Backspace, CR and LF Enter. Byte 3 (Ctrl-C
// arriving as data) is returned as 3.
template <typename ByteSource>
int decodeKey(ByteSource& input);

// The interrupt key (Ctrl-C, or SIGINT from elsewhere). The handler runs in
// the program's normal flow, not in the signal handler: at the next key wait,
// pause or checkInterrupt() after the signal. It may throw to end the run.
void setInterruptHandler(void (*handler)());
void checkInterrupt();
// Waits the given hundredths of a second by the system clock, watching for
// the interrupt key.
void waitHundredths(int hundredths);

// ---------------------------------------------------------------------------

template <typename ByteSource>
int decodeKey(ByteSource& input) {
    constexpr int sequenceWait = 50;  // ms: the bytes of one sequence come together
    auto nextByte = [&](int timeout) { return input.next(timeout); };
    int byte = nextByte(-1);
    if (byte < 0) return KeyEndOfInput;
    if (byte == 0x1B) {
        int second = nextByte(sequenceWait);
        if (second < 0) return KeyEscape;
        if (second == 0x1B) {
            input.unread(second);
            return KeyEscape;
        }
        if (second == '[') {
            // Parameters and intermediates, then one final byte.
            for (;;) {
                int next = nextByte(sequenceWait);
                if (next < 0 || (next >= 0x40 && next <= 0x7E)) break;
            }
        } else if (second == 'O') {
            nextByte(sequenceWait);
        }
        return KeyExtended;
    }
    if (byte == 0x7F || byte == 0x08) return KeyBackspace;
    if (byte == 0x0D || byte == 0x0A) return KeyEnter;
    if (byte >= 0x80) {
        int following = byte >= 0xF0 ? 3 : byte >= 0xE0 ? 2 : byte >= 0xC0 ? 1 : 0;
        for (int i = 0; i < following; ++i) {
            if (nextByte(sequenceWait) < 0) break;
        }
        return KeyExtended;
    }
    return byte;
}

}  // namespace dos
