#pragma once
// A child process for tests and benches, started without a shell: its
// arguments, current folder and extra environment chosen by the caller, its
// standard input on a pipe (closing it ends a child that holds until end of
// input), its output and errors on pipes, inherited or discarded. Stop()
// sends SIGTERM and falls back to SIGKILL; the destructor kills and reaps a
// child that still runs. Used from the thread that made it.
#include <string>
#include <vector>

namespace zqm::test {

// Where one of the child's output streams goes.
enum class ChildStream {
    Inherit,   // the test's own stream
    Pipe,      // a pipe this object reads
    ToOutput,  // standard error only: into the output pipe, in order
    Discard,   // /dev/null
};

struct ChildOptions {
    std::string folder;                    // current folder of the child; "" keeps the test's
    std::vector<std::string> environment;  // "NAME=value", replacing the test's own NAME
    ChildStream output = ChildStream::Pipe;
    ChildStream errors = ChildStream::Inherit;
    bool searchPath = false;  // args[0] looked up in PATH ("rsync", "unzip")
};

class ChildProcess {
public:
    explicit ChildProcess(const std::vector<std::string>& args, const ChildOptions& options = {});
    ChildProcess(const std::vector<std::string>& args, const std::string& folder);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool Started() const { return m_pid > 0 || m_reaped; }
    // Why the child did not start ("cannot start PROGRAM: reason").
    const std::string& StartError() const { return m_startError; }
    // The child's process id while it runs, else -1.
    int Pid() const { return m_pid; }

    // One line of the child's output without its line feed; what came so
    // far ("" when nothing) on end of output or after timeoutMs.
    std::string ReadLine(int timeoutMs = 10000);
    // Reads the output and error pipes to their end (either may be null to
    // drop what comes); false when timeoutMs passed first.
    bool ReadToEnd(std::string* output, std::string* errors, int timeoutMs);

    // Writes the bytes to the child's standard input; false when the child
    // does not take them all.
    bool WriteInput(const std::string& bytes);
    void CloseStdin();
    void Terminate();  // SIGTERM
    void Kill();       // SIGKILL
    void Signal(int signal);

    // True while the child runs (it has not ended, or was not reaped yet).
    bool Running();
    // The exit status once the child was reaped: its exit code, or -1 when
    // a signal ended it.
    int EndedStatus() const { return m_status; }
    // Waits for the child to end; its exit status, or -1.
    int Wait();
    // SIGTERM, then up to graceMs for the end; the exit status, or -1 when
    // it had to be killed. A child that already ended keeps its status.
    int Stop(int graceMs = 20000);

private:
    void Reaped(int waitStatus);

    int m_pid = -1;
    bool m_reaped = false;
    int m_status = -1;
    int m_stdin = -1;
    int m_stdout = -1;
    int m_stderr = -1;
    void* m_process = nullptr;  // the process handle on Windows
    std::string m_startError;
};

}  // namespace zqm::test
