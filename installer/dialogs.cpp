// The installer's screen parts: the background with title and hint, centred
// boxes, the prompts and questions with their typed answers, and the error
// box. Everything is drawn into the console's cell model and shown before
// the program waits for a key.
#include <algorithm>

#include "installer/installer.h"

namespace installer {

namespace {

const char hintText[] = "Press <Ctrl-Break> at any time to abort installation.";

bool printable(int key) { return key >= 0x20 && key <= 0x7E; }

// Left column of a centred box `width` columns wide.
int centredLeft(int width) { return (dos::ScreenColumns - width) / 2; }

}  // namespace

void drawBackground(Console& console) {
    dos::TextScreen& screen = console.screen;
    dos::fillArea(screen, 0, 0, dos::ScreenRows - 1, dos::ScreenColumns - 1, BackgroundCharacter, BackgroundAttribute);
    dos::drawFrame(screen, 0, 0, 2, dos::ScreenColumns - 1, TitleAttribute, dos::FrameStyle::Single);
    std::string title = kitTitle();
    dos::writeText(screen, 1, (dos::ScreenColumns - static_cast<int>(title.size())) / 2, title, TitleAttribute);
    showBox(console, 21, 23, HintAttribute, {hintText});
    dos::parkCursor(screen);
}

void restoreRows(Console& console, int top, int bottom) {
    dos::fillArea(console.screen, top, 0, bottom, dos::ScreenColumns - 1, BackgroundCharacter, BackgroundAttribute);
}

void showBox(Console& console, int top, int bottom, uint8_t attribute, const std::vector<std::string>& lines) {
    std::size_t longest = 0;
    for (const std::string& line : lines) longest = std::max(longest, line.size());
    int width = std::min(dos::ScreenColumns, static_cast<int>(longest) + 4);
    int left = centredLeft(width);
    dos::drawFrame(console.screen, top, left, bottom, left + width - 1, attribute, dos::FrameStyle::Single);
    int inside = width - 2;
    for (std::size_t i = 0; i < lines.size() && top + 1 + static_cast<int>(i) < bottom; ++i) {
        std::string line = lines[i].substr(0, static_cast<std::size_t>(inside));
        int column = left + 1 + (inside - static_cast<int>(line.size())) / 2;
        dos::writeText(console.screen, top + 1 + static_cast<int>(i), column, line, attribute);
    }
}

int waitKey(Console& console) {
    console.show();
    int key = console.readKey();
    // With no more input no answer can ever come: end as the interrupt key does.
    if (key == dos::KeyEndOfInput) interruptInstallation();
    return key;
}

std::string typeAnswer(Console& console, int row, int column, int maximum, uint8_t attribute) {
    std::string answer;
    for (;;) {
        dos::placeCursor(console.screen, row, column + static_cast<int>(answer.size()));
        int key = waitKey(console);
        if (key == dos::KeyEnter) break;
        if (key == dos::KeyEscape) {
            dos::fillArea(console.screen, row, column, row, column + static_cast<int>(answer.size()) - 1, ' ', attribute);
            answer.clear();
            break;
        }
        if (key == dos::KeyBackspace) {
            if (!answer.empty()) {
                answer.pop_back();
                dos::writeText(console.screen, row, column + static_cast<int>(answer.size()), " ", attribute);
            }
        } else if (printable(key) && static_cast<int>(answer.size()) < maximum) {
            dos::writeText(console.screen, row, column + static_cast<int>(answer.size()),
                           std::string(1, static_cast<char>(key)), attribute);
            answer += static_cast<char>(key);
        }
    }
    dos::parkCursor(console.screen);
    return answer;
}

std::string askPath(Console& console, const std::string& prompt) {
    dos::drawFrame(console.screen, 7, 0, 9, dos::ScreenColumns - 1, PromptAttribute, dos::FrameStyle::Single, prompt);
    std::string answer = typeAnswer(console, 8, 1, 76, PromptAttribute);
    restoreRows(console, 7, 9);
    return answer;
}

std::string askDrive(Console& console, const std::string& prompt) {
    dos::drawFrame(console.screen, 6, 20, 8, 59, PromptAttribute, dos::FrameStyle::Single, prompt);
    std::string answer = typeAnswer(console, 7, 21, 3, PromptAttribute);
    restoreRows(console, 6, 8);
    return answer;
}

std::string askQuestion(Console& console, int row, const std::string& question) {
    constexpr int answerLength = 2;
    int width = static_cast<int>(question.size()) + answerLength + 4;
    int left = centredLeft(width);
    dos::drawFrame(console.screen, row, left, row + 2, left + width - 1, PromptAttribute, dos::FrameStyle::Single);
    dos::writeText(console.screen, row + 1, left + 2, question, PromptAttribute);
    std::string answer =
        typeAnswer(console, row + 1, left + 2 + static_cast<int>(question.size()), answerLength, PromptAttribute);
    restoreRows(console, row, row + 2);
    return answer;
}

void failInstallation(Console& console, const std::string& message) {
    showBox(console, 10, 13, ErrorAttribute, {fitText(message, 78, 60, 13), "Press <ESC> to Exit"});
    dos::parkCursor(console.screen);
    console.show();
    for (;;) {
        int key = console.readKey();
        if (key == dos::KeyEscape || key == dos::KeyEndOfInput) break;
    }
    throw InstallerExit{1, "Installation Aborted!"};
}

}  // namespace installer
