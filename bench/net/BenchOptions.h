#pragma once
// The network benchmark's options, and the table-driven reading of its
// command line. Runs on the benchmark's thread.
#include <span>
#include <string>

namespace bench {

struct Options {
    double seconds = 1.0;
    // Measurements of each server per row, taken in turn (engine, counted,
    // delivered, same-arch, engine, ...); a row shows each server's median.
    // This machine's load swings within seconds: one measurement a server
    // can land on a burst that the other missed.
    int rounds = 3;
    // Quiet time before every measurement. A measurement right after a busy
    // one reads its server slower than one after a pause (a single
    // connection after 100 as little as half its rate): every server of
    // every row gets the same pause, so that no server's rate depends on
    // where it stands in the order.
    double settle = 2.5;
    int idle = 10000;
    int workers = 2;
    bool quick = false;
    // The only server to run ("engine", "counted", "delivered", "same-arch");
    // empty: all four.
    std::string server;
    bool dispatcher = true;
    bool each = false;  // print every measurement as it is taken
    std::string only;   // "mode:size:conns", comma-separated; empty: every row
    // The Asio server leaves the socket buffers to the system (on Linux,
    // tuned by the kernel as a connection needs): so does the engine here.
    int socketBuffer = -1;
    int spin = -1;  // the engine's spin wait in microseconds; -1: its default
    // Load generator threads a row's connections are split among.
    int clientThreads = 4;
};

// One command-line option: its name, the argument it takes (nullptr: none),
// its help (lines separated by '\n') and what it sets. The setter gets the
// argument (nullptr for none) and returns an empty text, or what is wrong
// with the argument.
struct OptionSpec {
    const char* name;
    const char* argument;
    const char* help;
    std::string (*set)(Options& o, const char* argument);
};

// Reads argv[1..] in order into o. --help or -h prints usage and then the
// table's options (each beside its help from column 20, or on a line of its
// own when it does not fit) and ends the run with 0. An unknown option, or
// one whose argument is missing, and an argument a setter refuses, print
// their message to stderr and end the run with 2. Returns whether to run;
// when not, *exitCode is set.
bool ParseOptions(std::span<const OptionSpec> table, const char* usage, int argc, char** argv,
                  Options* o, int* exitCode);

}  // namespace bench
