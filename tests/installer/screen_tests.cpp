// The text screen layer: the cell model's drawing and clipping, the frames,
// code page 437, attributes on colour and monochrome terminals, and the
// decoding of keys from terminal bytes.
#include <gtest/gtest.h>

#include <deque>

#include "dos/screen.h"

namespace {

TEST(CellModel, StartsBlankWithTheCursorParked) {
    dos::TextScreen screen;
    EXPECT_EQ(dos::screenRowText(screen, 24), std::string(80, ' '));
    EXPECT_EQ(dos::cellAt(screen, 0, 0).attribute, 0x07);
    EXPECT_FALSE(dos::cursorVisible(screen));
    dos::placeCursor(screen, 8, 1);
    EXPECT_TRUE(dos::cursorVisible(screen));
    // Parking puts the cursor in column 80, one past the last column 79, and that is the position
    // cursorVisible reports as hidden.
    dos::parkCursor(screen);
    EXPECT_EQ(screen.cursorRow, 24);
    EXPECT_EQ(screen.cursorColumn, 80);
    EXPECT_FALSE(dos::cursorVisible(screen));
}

TEST(CellModel, FillAndTextAreClippedToTheScreen) {
    dos::TextScreen screen;
    // Rows -3 to 30 and columns 70 to 200 are cut down to rows 0 to 24 and columns 70 to 79, so
    // each row keeps 70 blanks and gets ten filled cells.
    dos::fillArea(screen, -3, 70, 30, 200, 0xB0, 0x13);
    EXPECT_EQ(dos::screenRowText(screen, 0), std::string(70, ' ') + std::string(10, '\xB0'));
    EXPECT_EQ(dos::screenRowText(screen, 24), std::string(70, ' ') + std::string(10, '\xB0'));
    EXPECT_EQ(dos::cellAt(screen, 24, 79).attribute, 0x13);
    EXPECT_EQ(dos::cellAt(screen, 24, 69).attribute, 0x07);
    // Only columns 75 to 79 are left for the eight characters: A to E are drawn and F to H
    // dropped.
    dos::writeText(screen, 5, 75, "ABCDEFGH", 0x4F);
    EXPECT_EQ(dos::screenRowText(screen, 5).substr(70), std::string(5, '\xB0') + "ABCDE");
    EXPECT_EQ(dos::cellAt(screen, 5, 75).attribute, 0x4F);
    EXPECT_EQ(dos::screenRowText(screen, 6).substr(75), std::string(5, '\xB0'));  // nothing wrapped
}

TEST(CellModel, FramesInBothStylesWithCentredTitle) {
    dos::TextScreen screen;
    dos::fillArea(screen, 0, 0, 24, 79, 0xB0, 0x13);
    // Columns 25 to 55 are 31 cells, 29 of them between the corners. The title with a blank on
    // either side takes 20, and the odd one of the 9 left over goes to the right: 4 line cells
    // before it, 5 after.
    dos::drawFrame(screen, 10, 25, 14, 55, 0x5F, dos::FrameStyle::DoubleVertical, "You are installing");
    std::string top = dos::screenRowText(screen, 10).substr(25, 31);
    EXPECT_EQ(top, "\xD6\xC4\xC4\xC4\xC4 You are installing \xC4\xC4\xC4\xC4\xC4\xB7");
    // The slice starts one column before the frame and ends one after it, so it shows that the
    // inside is blanked while the fill right next to the frame stays.
    EXPECT_EQ(dos::screenRowText(screen, 12).substr(24, 33), "\xB0\xBA" + std::string(29, ' ') + "\xBA\xB0");
    EXPECT_EQ(dos::screenRowText(screen, 14).substr(25, 31), "\xD3" + std::string(29, '\xC4') + "\xBD");
    EXPECT_EQ(dos::cellAt(screen, 12, 30).attribute, 0x5F);
    EXPECT_EQ(dos::cellAt(screen, 12, 24).attribute, 0x13);

    dos::drawFrame(screen, 0, 0, 2, 79, 0x31, dos::FrameStyle::Single);
    EXPECT_EQ(dos::screenRowText(screen, 0), "\xDA" + std::string(78, '\xC4') + "\xBF");
    EXPECT_EQ(dos::screenRowText(screen, 1), "\xB3" + std::string(78, ' ') + "\xB3");
    EXPECT_EQ(dos::screenRowText(screen, 2), "\xC0" + std::string(78, '\xC4') + "\xD9");
}

TEST(CodePage437, CharactersTheInstallerShowsAndTheControlRange) {
    struct Case {
        uint8_t character;
        const char* utf8;
    } cases[] = {
        {0xB0, "░"},  {0xE1, "ß"}, {0xDA, "┌"}, {0xBF, "┐"}, {0xC0, "└"}, {0xD9, "┘"}, {0xC4, "─"},
        {0xB3, "│"},  {0xD6, "╓"}, {0xB7, "╖"}, {0xD3, "╙"}, {0xBD, "╜"}, {0xBA, "║"}, {'A', "A"},
        {'\\', "\\"}, {0x00, " "}, {0x01, "☺"}, {0x7F, "⌂"}, {0x80, "Ç"}, {0xFE, "■"},
    };
    // Character 0x00 must come out as a blank, not as an empty string, or the rest of its row
    // would move one column to the left.
    for (const Case& c : cases) EXPECT_STREQ(dos::cp437ToUtf8(c.character), c.utf8) << int(c.character);
}

TEST(Attributes, ColourAndMonochromeForms) {
    struct Case {
        uint8_t attribute;
        const char* colour;
        uint8_t monochrome;
    } cases[] = {
        {0x13, "\x1b[0;36;44m", 0x07},  // cyan on blue: the background
        {0x31, "\x1b[0;34;46m", 0x70},  // the title
        {0x20, "\x1b[0;30;42m", 0x70},
        {0x1F, "\x1b[0;97;44m", 0x07},  // bright white on blue: prompts
        {0x5F, "\x1b[0;97;45m", 0x70},
        {0x4F, "\x1b[0;97;41m", 0x70},
        {0x2F, "\x1b[0;97;42m", 0x70},
        {0x07, "\x1b[0;37;40m", 0x07},
        {0x6E, "\x1b[0;93;43m", 0x70},
        {0x9C, "\x1b[0;91;44;5m", 0x70},  // blink bit; background 9 is above 1 for the monochrome rule
    };
    // The low four bits are the foreground, the next three the background, the top bit blinks. DOS
    // counts blue as 1 and red as 4, ANSI the other way round, so those two bits trade places:
    // 0x13 has foreground 3, which becomes 36, and background 1, which becomes 44. A foreground of
    // 8 or more uses the 90s. For monochrome, a high digit above 1 gives inverse (0x70), otherwise
    // plain 0x07.
    for (const Case& c : cases) {
        EXPECT_EQ(dos::attributeSequence(c.attribute, false), c.colour) << int(c.attribute);
        EXPECT_EQ(dos::monochromeAttribute(c.attribute), c.monochrome) << int(c.attribute);
        EXPECT_EQ(dos::attributeSequence(c.attribute, true), c.monochrome == 0x70 ? "\x1b[0;7m" : "\x1b[0m");
    }
}

TEST(Attributes, ColourFollowsNoColorAndTheTerminalType) {
    struct Case {
        const char* noColor;  // nullptr: unset
        const char* term;
        bool colour;
    } cases[] = {
        {nullptr, "xterm-256color", true}, {nullptr, "screen", true}, {"", "xterm", true},
        {"1", "xterm-256color", false},    {nullptr, "dumb", false},  {nullptr, "vt100", false},
        {nullptr, "xterm-mono", false},    {nullptr, nullptr, false},
    };
    // Both variables are set or removed for each case, so nothing carries over from the case
    // before or from the caller's environment. An empty NO_COLOR counts as unset.
    for (const Case& c : cases) {
        if (c.noColor)
            setenv("NO_COLOR", c.noColor, 1);
        else
            unsetenv("NO_COLOR");
        if (c.term)
            setenv("TERM", c.term, 1);
        else
            unsetenv("TERM");
        EXPECT_EQ(dos::terminalHasColour(), c.colour)
            << (c.noColor ? c.noColor : "-") << " " << (c.term ? c.term : "-");
    }
    unsetenv("NO_COLOR");
}

// Bytes as a terminal sends them; -2 stands for a pause longer than a
// sequence's bytes ever take.
struct ScriptedBytes {
    std::deque<int> bytes;
    // This and unread are what decodeKey needs from a source. A negative timeout is the wait for a
    // fresh key, and -1 means that no bytes are left.
    int next(int timeout) {
        if (bytes.empty()) return -1;
        int byte = bytes.front();
        // Inside a sequence the -2 is handed to the decoder as its timeout. Before a fresh key it
        // is dropped and the next byte read, so several pauses in a row vanish too.
        if (byte == -2 && timeout < 0) {  // a pause before a fresh key is no key
            bytes.pop_front();
            return next(timeout);
        }
        bytes.pop_front();
        return byte;
    }
    void unread(int byte) { bytes.push_front(byte); }
};

// The end-of-input key is kept in the result, so each expected list closes with it and a key too
// many or too few shows up as a difference.
std::vector<int> decodeAll(std::initializer_list<int> input) {
    ScriptedBytes source{std::deque<int>(input)};
    std::vector<int> keys;
    for (;;) {
        int key = dos::decodeKey(source);
        keys.push_back(key);
        if (key == dos::KeyEndOfInput) return keys;
    }
}

TEST(Keys, SequencesAreOneExtendedKeyAndALoneEscIsEsc) {
    using dos::KeyBackspace;
    using dos::KeyEndOfInput;
    using dos::KeyEnter;
    using dos::KeyEscape;
    using dos::KeyExtended;
    // The plain key after a sequence proves that the decoder took exactly the sequence's bytes:
    // one byte left over would appear as a key of its own, one too many would swallow the letter.
    struct Case {
        std::initializer_list<int> bytes;
        std::vector<int> keys;
    } cases[] = {
        {{'a', 'B', '1'}, {'a', 'B', '1', KeyEndOfInput}},
        {{0x1B, -2, 'x'}, {KeyEscape, 'x', KeyEndOfInput}},
        {{0x1B}, {KeyEscape, KeyEndOfInput}},
        {{0x1B, '[', 'A', 'x'}, {KeyExtended, 'x', KeyEndOfInput}},            // cursor up
        {{0x1B, '[', '1', '5', '~', 'y'}, {KeyExtended, 'y', KeyEndOfInput}},  // F5
        {{0x1B, '[', '1', ';', '5', 'C'}, {KeyExtended, KeyEndOfInput}},       // Ctrl-Right
        {{0x1B, 'O', 'P', 'z'}, {KeyExtended, 'z', KeyEndOfInput}},            // F1
        {{0x1B, 0x1B, -2}, {KeyEscape, KeyEscape, KeyEndOfInput}},
        {{0x1B, 'x'}, {KeyExtended, KeyEndOfInput}},  // Alt-x
        {{0x7F, 0x08, 0x0D, 0x0A}, {KeyBackspace, KeyBackspace, KeyEnter, KeyEnter, KeyEndOfInput}},
        {{0xC3, 0xA9, 'e'}, {KeyExtended, 'e', KeyEndOfInput}},  // é
        {{0xE2, 0x82, 0xAC}, {KeyExtended, KeyEndOfInput}},      // €
        {{0x03}, {3, KeyEndOfInput}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(decodeAll(c.bytes), c.keys);
    }
}

}  // namespace
