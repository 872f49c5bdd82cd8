/*
 * Builds the argument vector and its one-line text side by side, word by word, so that the length
 * check on the text decides which packages also enter the vector.
 */
#include "patcher/run/RestartCommand.h"

namespace zqm {

void AppendCommandWord(std::string& commandLine, const std::string& word, bool blankAfter) {
    if (word.find(' ') != std::string::npos) {
        commandLine += '"';
        commandLine += word;
        commandLine += '"';
    } else {
        commandLine += word;
    }
    if (blankAfter) commandLine += ' ';
}

RestartCommand BuildRestartCommand(const std::vector<std::string>& options,
                                   const std::vector<std::string>& packages, std::size_t limit) {
    RestartCommand command;
    command.args.push_back(kPatcherProgram);
    command.text = std::string(kPatcherProgram) + " ";
    for (const std::string& option : options) {
        command.args.push_back(option);
        AppendCommandWord(command.text, option, true);
    }
    const std::size_t keyword = std::string(kRestartKeyword).size();
    for (const std::string& package : packages) {
        std::string word;
        AppendCommandWord(word, package, true);
        // Room for the keyword is held back, and word already includes its quotes and blank:
        // without options 20 + 18 characters are fixed, leaving 51961 of 51999 for packages. Once
        // one package is left out, all later ones are too, even short ones, so no package is
        // passed over in favour of a later one.
        if (!command.leftOut.empty() || command.text.size() + word.size() + keyword > limit) {
            command.leftOut.push_back(package);
            continue;
        }
        command.text += word;
        command.args.push_back(package);
    }
    AppendCommandWord(command.text, kRestartKeyword, false);
    command.args.push_back(kRestartKeyword);
    return command;
}

}  // namespace zqm
