/*
 * Reads the command line against a table of options and prints the help from the same table.
 * ParseOptions looks up each argument with Find and leaves checking and storing its value to the
 * entry's setter. The first problem ends the reading, with the options before it already stored.
 */
#include "bench/net/BenchOptions.h"

#include <cstdio>
#include <cstring>

#include "common/cli/CommandLine.h"

namespace bench {

namespace {

constexpr std::size_t kHelpColumn = 20;

void PrintHelp(std::span<const OptionSpec> table, const char* usage) {
    std::fputs(usage, stdout);
    for (const OptionSpec& option : table) {
        std::string line = std::string("  ") + option.name;
        if (option.argument != nullptr) line += std::string(" ") + option.argument;
        // A line of 18 characters gets 2 spaces; one of exactly 20 counts as too long, since its
        // help would follow without a gap.
        if (line.size() < kHelpColumn) {
            line.append(kHelpColumn - line.size(), ' ');
        } else {
            std::printf("%s\n", line.c_str());
            line.assign(kHelpColumn, ' ');
        }
        const char* text = option.help;
        for (;;) {
            const char* end = std::strchr(text, '\n');
            if (end == nullptr) {
                std::printf("%s%s\n", line.c_str(), text);
                break;
            }
            std::printf("%s%.*s\n", line.c_str(), static_cast<int>(end - text), text);
            // Only the first help line can stand beside the name; later ones start after 20
            // spaces.
            line.assign(kHelpColumn, ' ');
            text = end + 1;
        }
    }
}

const OptionSpec* Find(std::span<const OptionSpec> table, const char* name) {
    for (const OptionSpec& option : table) {
        if (std::strcmp(option.name, name) == 0) return &option;
    }
    return nullptr;
}

}  // namespace

bool ParseOptions(std::span<const OptionSpec> table, const char* usage, int argc, char** argv,
                  Options* o, int* exitCode) {
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        // Checked only where an option is expected: after an option that takes a value, "--help"
        // is that value.
        if (std::strcmp(a, "--help") == 0 || std::strcmp(a, "-h") == 0) {
            PrintHelp(table, usage);
            *exitCode = 0;
            return false;
        }
        if (zqm::IsVersionArgument(a)) {
            *exitCode = zqm::PrintVersion("zqm_net_bench");
            return false;
        }
        const OptionSpec* option = Find(table, a);
        if (option == nullptr) {
            *exitCode = zqm::PrintUsageError("zqm_net_bench", std::string("unknown argument ") + a);
            return false;
        }
        if (option->argument != nullptr && i + 1 >= argc) {
            *exitCode = zqm::PrintUsageError("zqm_net_bench", std::string(a) + " needs a value");
            return false;
        }
        // Steps past the value so that the loop does not read it as the next option.
        const char* argument = option->argument != nullptr ? argv[++i] : nullptr;
        const std::string error = option->set(*o, argument);
        if (!error.empty()) {
            *exitCode = zqm::PrintUsageError("zqm_net_bench", error);
            return false;
        }
    }
    return true;
}

}  // namespace bench
