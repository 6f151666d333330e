// The cell model of the text screen and the translations the terminal needs:
// code page 437 to Unicode, DOS attributes to terminal colour sequences, the
// monochrome rule, and whether the user's terminal shows colour.
#include "dos/screen.h"

#include <algorithm>

#include "dos/dos.h"

namespace dos {

namespace {

// Code page 437, every byte: the graphic symbols of the control range, ASCII,
// and the accented letters, box drawing and mathematical signs above 0x7F.
const char* const cp437Table[256] = {
    " ", "☺", "☻", "♥", "♦",  "♣", "♠", "•", "◘", "○", "◙", "♂", "♀",  "♪",      "♫", "☼", "►", "◄", "↕", "‼", "¶", "§",
    "▬", "↨", "↑", "↓", "→",  "←", "∟", "↔", "▲", "▼", " ", "!", "\"", "#",      "$", "%", "&", "'", "(", ")", "*", "+",
    ",", "-", ".", "/", "0",  "1", "2", "3", "4", "5", "6", "7", "8",  "9",      ":", ";", "<", "=", ">", "?", "@", "A",
    "B", "C", "D", "E", "F",  "G", "H", "I", "J", "K", "L", "M", "N",  "O",      "P", "Q", "R", "S", "T", "U", "V", "W",
    "X", "Y", "Z", "[", "\\", "]", "^", "_", "`", "a", "b", "c", "d",  "e",      "f", "g", "h", "i", "j", "k", "l", "m",
    "n", "o", "p", "q", "r",  "s", "t", "u", "v", "w", "x", "y", "z",  "{",      "|", "}", "~", "⌂", "Ç", "ü", "é", "â",
    "ä", "à", "å", "ç", "ê",  "ë", "è", "ï", "î", "ì", "Ä", "Å", "É",  "æ",      "Æ", "ô", "ö", "ò", "û", "ù", "ÿ", "Ö",
    "Ü", "¢", "£", "¥", "₧",  "ƒ", "á", "í", "ó", "ú", "ñ", "Ñ", "ª",  "º",      "¿", "⌐", "¬", "½", "¼", "¡", "«", "»",
    "░", "▒", "▓", "│", "┤",  "╡", "╢", "╖", "╕", "╣", "║", "╗", "╝",  "╜",      "╛", "┐", "└", "┴", "┬", "├", "─", "┼",
    "╞", "╟", "╚", "╔", "╩",  "╦", "╠", "═", "╬", "╧", "╨", "╤", "╥",  "╙",      "╘", "╒", "╓", "╫", "╪", "┘", "┌", "█",
    "▄", "▌", "▐", "▀", "α",  "ß", "Γ", "π", "Σ", "σ", "µ", "τ", "Φ",  "Θ",      "Ω", "δ", "∞", "φ", "ε", "∩", "≡", "±",
    "≥", "≤", "⌠", "⌡", "÷",  "≈", "°", "∙", "·", "√", "ⁿ", "²", "■",  "\u00A0",
};

// Corner and line characters of the two frame styles: top-left, top-right,
// bottom-left, bottom-right, horizontal, vertical.
struct FrameSet {
    // These are code page 437 bytes, as cells hold them; cp437ToUtf8 turns them into line-drawing
    // characters only when the screen is shown.
    uint8_t topLeft, topRight, bottomLeft, bottomRight, horizontal, vertical;
};
constexpr FrameSet singleFrame{0xDA, 0xBF, 0xC0, 0xD9, 0xC4, 0xB3};
constexpr FrameSet doubleVerticalFrame{0xD6, 0xB7, 0xD3, 0xBD, 0xC4, 0xBA};

// DOS colour number (black, blue, green, cyan, red, magenta, brown, grey) to
// the terminal's colour number (black, red, green, yellow, blue, magenta,
// cyan, white).
constexpr int terminalColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Guards the callers of cellAt that may be handed positions off the screen. It also makes a parked
// cursor invisible, since column 80 fails the test.
bool onScreen(int row, int column) { return row >= 0 && row < ScreenRows && column >= 0 && column < ScreenColumns; }

}  // namespace

// The index is row-major, so row 2, column 5 is cell 165. Nothing is checked here: column 80 of
// row 3 would quietly reach row 4, column 0, and row 24, column 80 lies past the end of the
// vector.
ScreenCell& cellAt(TextScreen& screen, int row, int column) {
    return screen.cells[static_cast<std::size_t>(row * ScreenColumns + column)];
}

const ScreenCell& cellAt(const TextScreen& screen, int row, int column) {
    return screen.cells[static_cast<std::size_t>(row * ScreenColumns + column)];
}

void fillArea(TextScreen& screen, int top, int left, int bottom, int right, uint8_t character, uint8_t attribute) {
    // Clipping first keeps cellAt within its range. A rectangle wholly off the screen, or one with
    // its edges reversed, leaves a start beyond its end, so the loops draw nothing.
    top = std::max(top, 0);
    left = std::max(left, 0);
    bottom = std::min(bottom, ScreenRows - 1);
    right = std::min(right, ScreenColumns - 1);
    for (int row = top; row <= bottom; ++row) {
        for (int column = left; column <= right; ++column) {
            cellAt(screen, row, column) = ScreenCell{character, attribute};
        }
    }
}

void writeText(TextScreen& screen, int row, int column, const std::string& text, uint8_t attribute) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        int at = column + static_cast<int>(i);
        // Testing each character also handles a negative start: "ABCD" at column -2 shows only
        // "CD", from column 0.
        if (onScreen(row, at)) cellAt(screen, row, at) = ScreenCell{static_cast<uint8_t>(text[i]), attribute};
    }
}

void drawFrame(TextScreen& screen, int top, int left, int bottom, int right, uint8_t attribute, FrameStyle style,
               const std::string& title) {
    const FrameSet& set = style == FrameStyle::Single ? singleFrame : doubleVerticalFrame;
    // Later steps overwrite earlier ones: the blank area first, then the lines, then the corners
    // where the lines meet. An edge that lies off the screen is clipped away, not moved to the
    // border.
    fillArea(screen, top, left, bottom, right, ' ', attribute);
    fillArea(screen, top, left, top, right, set.horizontal, attribute);
    fillArea(screen, bottom, left, bottom, right, set.horizontal, attribute);
    fillArea(screen, top, left, bottom, left, set.vertical, attribute);
    fillArea(screen, top, right, bottom, right, set.vertical, attribute);
    // Only the character changes, because the fills above have already set the attribute. Each
    // corner needs its own test, as cellAt does not clip.
    if (onScreen(top, left)) cellAt(screen, top, left).character = set.topLeft;
    if (onScreen(top, right)) cellAt(screen, top, right).character = set.topRight;
    if (onScreen(bottom, left)) cellAt(screen, bottom, left).character = set.bottomLeft;
    if (onScreen(bottom, right)) cellAt(screen, bottom, right).character = set.bottomRight;
    if (!title.empty()) {
        std::string shown = " " + title + " ";
        int inside = right - left - 1;
        // A title that is too long is cut to the space between the corners, so they stay intact.
        // The lower limit of 0 stops a very narrow frame from turning a negative width into a huge
        // length.
        if (static_cast<int>(shown.size()) > inside)
            shown = shown.substr(0, static_cast<std::size_t>(std::max(inside, 0)));
        // With left 10, right 29 and the title "Setup", inside is 18 and shown is 7 long, so the
        // text starts at column 16. The odd column left over goes to the right.
        int column = left + 1 + (inside - static_cast<int>(shown.size())) / 2;
        writeText(screen, top, column, shown, attribute);
    }
}

// Positions are stored unclamped, which is what lets parkCursor hide the cursor.
void placeCursor(TextScreen& screen, int row, int column) {
    screen.cursorRow = row;
    screen.cursorColumn = column;
}

void parkCursor(TextScreen& screen) { placeCursor(screen, ScreenRows - 1, ScreenColumns); }

bool cursorVisible(const TextScreen& screen) { return onScreen(screen.cursorRow, screen.cursorColumn); }

std::string screenRowText(const TextScreen& screen, int row) {
    std::string text;
    for (int column = 0; column < ScreenColumns; ++column) {
        text += static_cast<char>(cellAt(screen, row, column).character);
    }
    return text;
}

const char* cp437ToUtf8(uint8_t character) { return cp437Table[character]; }

// Bit 7 counts as part of the background here: 0x1F gives 0x07, while 0x2F and 0x87 both give
// 0x70.
uint8_t monochromeAttribute(uint8_t attribute) { return (attribute >> 4) > 1 ? 0x70 : 0x07; }

std::string attributeSequence(uint8_t attribute, bool monochrome) {
    if (monochrome) return monochromeAttribute(attribute) == 0x70 ? "\x1b[0;7m" : "\x1b[0m";
    int foreground = attribute & 0x0F;
    int background = (attribute >> 4) & 0x07;
    // The leading 0 resets earlier settings, so blink does not carry over into the next attribute.
    // For example, 0x1E becomes "0;93;44" and 0x9E becomes "0;93;44;5", each closed by "m".
    std::string sequence = "\x1b[0;";
    sequence += std::to_string(foreground < 8 ? 30 + terminalColour[foreground] : 90 + terminalColour[foreground - 8]);
    sequence += ";" + std::to_string(40 + terminalColour[background]);
    if (attribute & 0x80) sequence += ";5";
    return sequence + "m";
}

bool terminalHasColour() {
    if (!getEnvironment("NO_COLOR").empty()) return false;
    std::string type = getEnvironment("TERM");
    if (type.empty() || type == "dumb") return false;
    auto endsWith = [&](const std::string& tail) {
        // The size test comes first because the subtraction would wrap round for a type shorter
        // than the tail.
        return type.size() >= tail.size() && type.compare(type.size() - tail.size(), tail.size(), tail) == 0;
    };
    if (endsWith("-m") || endsWith("-mono")) return false;
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    if (type.rfind("vt", 0) == 0) return false;
    return true;
}

}  // namespace dos
