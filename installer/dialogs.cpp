// The installer's screen parts: the background with title and hint, centred
// boxes, the prompts and questions with their typed answers, and the error
// box. Everything is drawn into the display's cell model and shown before
// the program waits for a key.
#include <algorithm>

#include "installer/installer.h"

namespace installer {

namespace {

// Draws the installer's framed text boxes and collects typed answers in them. Drawing only changes
// the cells of display.screen; waitKey presents them before it reads a key, and failInstallation
// does so itself. The ask functions draw a frame, let typeAnswer gather the text and then wipe
// their full rows with restoreRows, so nothing that must stay visible may share those rows. Escape
// and Enter on nothing both give an empty answer, and its meaning is left to the caller.
const char hintText[] = "Press <Ctrl-Break> at any time to abort installation.";

// The range keeps special key codes out of answers, so typeAnswer can narrow an accepted key to
// char without loss.
bool printable(int key) { return key >= 0x20 && key <= 0x7E; }

// Left column of a centred box `width` columns wide.
int centredLeft(int width) { return (dos::ScreenColumns - width) / 2; }

}  // namespace

void drawBackground(Display& display) {
    dos::TextScreen& screen = display.screen;
    // The fill covers the whole screen, so it has to come before the title frame and the hint box.
    dos::fillArea(screen, 0, 0, dos::ScreenRows - 1, dos::ScreenColumns - 1, BackgroundCharacter, BackgroundAttribute);
    dos::drawFrame(screen, 0, 0, 2, dos::ScreenColumns - 1, TitleAttribute, dos::FrameStyle::Single);
    std::string title = kitTitle();
    dos::writeText(screen, 1, (dos::ScreenColumns - static_cast<int>(title.size())) / 2, title, TitleAttribute);
    showBox(display, 21, 23, HintAttribute, {hintText});
    dos::parkCursor(screen);
}

void restoreRows(Display& display, int top, int bottom) {
    dos::fillArea(display.screen, top, 0, bottom, dos::ScreenColumns - 1, BackgroundCharacter, BackgroundAttribute);
}

// Rows top and bottom hold the frame, and lines that do not fit between them are dropped. Lines of
// 10 and 7 characters give a width of 14 with 12 columns inside; the shorter line then gets two
// blanks on its left and three on its right.
void showBox(Display& display, int top, int bottom, uint8_t attribute, const std::vector<std::string>& lines) {
    std::size_t longest = 0;
    for (const std::string& line : lines) longest = std::max(longest, line.size());
    int width = std::min(dos::ScreenColumns, static_cast<int>(longest) + 4);
    int left = centredLeft(width);
    dos::drawFrame(display.screen, top, left, bottom, left + width - 1, attribute, dos::FrameStyle::Single);
    int inside = width - 2;
    for (std::size_t i = 0; i < lines.size() && top + 1 + static_cast<int>(i) < bottom; ++i) {
        std::string line = lines[i].substr(0, static_cast<std::size_t>(inside));
        int column = left + 1 + (inside - static_cast<int>(line.size())) / 2;
        dos::writeText(display.screen, top + 1 + static_cast<int>(i), column, line, attribute);
    }
}

int waitKey(Display& display) {
    display.show();
    int key = display.readKey();
    // With no more input no answer can ever come: end as the interrupt key does.
    if (key == dos::KeyEndOfInput) interruptInstallation();
    return key;
}

std::string typeAnswer(Display& display, int row, int column, int maximum, uint8_t attribute) {
    std::string answer;
    for (;;) {
        dos::placeCursor(display.screen, row, column + static_cast<int>(answer.size()));
        int key = waitKey(display);
        if (key == dos::KeyEnter) break;
        if (key == dos::KeyEscape) {
            dos::fillArea(display.screen, row, column, row, column + static_cast<int>(answer.size()) - 1, ' ',
                          attribute);
            answer.clear();
            break;
        }
        if (key == dos::KeyBackspace) {
            if (!answer.empty()) {
                answer.pop_back();
                // After the pop, the size is the offset of the erased character: with AB typed
                // from column 21 it is 1, so the blank goes to column 22.
                dos::writeText(display.screen, row, column + static_cast<int>(answer.size()), " ", attribute);
            }
        } else if (printable(key) && static_cast<int>(answer.size()) < maximum) {
            dos::writeText(display.screen, row, column + static_cast<int>(answer.size()),
                           std::string(1, static_cast<char>(key)), attribute);
            answer += static_cast<char>(key);
        }
    }
    dos::parkCursor(display.screen);
    return answer;
}

std::string askPath(Display& display, const std::string& prompt) {
    dos::drawFrame(display.screen, 7, 0, 9, dos::ScreenColumns - 1, PromptAttribute, dos::FrameStyle::Single, prompt);
    std::string answer = typeAnswer(display, 8, 1, 76, PromptAttribute);
    restoreRows(display, 7, 9);
    return answer;
}

std::string askDrive(Display& display, const std::string& prompt) {
    dos::drawFrame(display.screen, 6, 20, 8, 59, PromptAttribute, dos::FrameStyle::Single, prompt);
    std::string answer = typeAnswer(display, 7, 21, 3, PromptAttribute);
    restoreRows(display, 6, 8);
    return answer;
}

std::string askQuestion(Display& display, int row, const std::string& question) {
    constexpr int answerLength = 2;
    // The 4 is a frame column and a blank on each side. A 24-character question gives a width of
    // 30, and typing starts right behind it at left + 26.
    int width = static_cast<int>(question.size()) + answerLength + 4;
    int left = centredLeft(width);
    dos::drawFrame(display.screen, row, left, row + 2, left + width - 1, PromptAttribute, dos::FrameStyle::Single);
    dos::writeText(display.screen, row + 1, left + 2, question, PromptAttribute);
    std::string answer =
        typeAnswer(display, row + 1, left + 2 + static_cast<int>(question.size()), answerLength, PromptAttribute);
    restoreRows(display, row, row + 2);
    return answer;
}

// Ends by throwing, so callers rely on it not to return. It reads with readKey because waitKey
// would turn the end of input into exit status 4 instead of 1.
void failInstallation(Display& display, const std::string& message) {
    showBox(display, 10, 13, ErrorAttribute, {fitText(message, 78, 60, 13), "Press <ESC> to Exit"});
    dos::parkCursor(display.screen);
    display.show();
    for (;;) {
        int key = display.readKey();
        if (key == dos::KeyEscape || key == dos::KeyEndOfInput) break;
    }
    throw dos::ProgramExit{1, "Installation Aborted!"};
}

}  // namespace installer
