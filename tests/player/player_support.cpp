/*
 * Starts sonvel-play as a child process, collects what it printed and how it ended, and writes and
 * parses WAV files for the tests. The plain launches go through Spawn, which gives back a process
 * id; WaitPlayer takes that id with the same two paths, waits, then reads and deletes the output
 * files. RunPlayer joins both steps, while the terminal run forks by itself and reads the child
 * through a pseudo-terminal. On Windows the process work is handed to SpawnProcess and
 * WaitProcess.
 */
#include "player_support.h"

#include "tests/support/portable.h"
#include "tests/support/riff.h"

#ifdef _WIN32
#include "spawn_win32.h"
#else
#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace sonvel_play::testing {
namespace {

// Reads a little-endian number by starting at its last byte and shifting the earlier ones in
// below. The bytes 11 2B 00 00 (hex) give 0, 0, 2B, then 2B11, which is 11025. An offset past the
// end throws from at().
std::uint32_t Get(const std::string& in, std::size_t at, int bytes) {
    std::uint32_t value = 0;
    for (int i = bytes - 1; i >= 0; --i)
        value = (value << 8) | static_cast<std::uint8_t>(in.at(at + static_cast<std::size_t>(i)));
    return value;
}

// `outFd` below 0: standard output goes to `outPath`.
int Spawn(const std::vector<std::string>& args, const std::vector<std::string>& env,
          const std::vector<std::string>& launcher, const std::string& outPath,
          const std::string& errPath, int outFd = -1, const std::string& inPath = "/dev/null") {
#ifdef _WIN32
    (void)outFd;  // the tests that hand the tool a descriptor are Linux's
    // A launcher comes first and so becomes the program started; the tool and its arguments follow
    // as the launcher's own arguments.
    std::vector<std::string> argv = launcher;
    argv.push_back(SONVEL_PLAY_EXE);
    argv.insert(argv.end(), args.begin(), args.end());
    return SpawnProcess(argv, env, inPath, outPath, errPath);
#else
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    ::signal(SIGPIPE, SIG_DFL);
    const int in = ::open(inPath.c_str(), O_RDONLY);
    const int out =
        outFd >= 0 ? outFd : ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // From here on the child must leave through _exit, never by returning, or a second copy of the
    // test program would run on. Status 126 marks a stream that could not be opened.
    if (in < 0 || out < 0 || err < 0) ::_exit(126);
    ::dup2(in, STDIN_FILENO);
    ::dup2(out, STDOUT_FILENO);
    ::dup2(err, STDERR_FILENO);
    // putenv keeps the pointer instead of copying the text; the strings in `env` live until execv
    // replaces the process.
    for (const std::string& setting : env) ::putenv(const_cast<char*>(setting.c_str()));
    std::vector<char*> argv;
    for (const std::string& a : launcher) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(const_cast<char*>(SONVEL_PLAY_EXE));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
#endif
}

}  // namespace

int StartPlayer(const std::vector<std::string>& args, const std::string& outPath,
                const std::string& errPath) {
    return Spawn(args, {}, {}, outPath, errPath);
}

int StartPlayerOn(const std::vector<std::string>& args, int outFd, const std::string& errPath) {
    // The empty path is not opened as long as outFd is 0 or more.
    return Spawn(args, {}, {}, "", errPath, outFd);
}

Outcome WaitPlayer(int pid, const std::string& outPath, const std::string& errPath) {
    Outcome result;
#ifdef _WIN32
    result.status = WaitProcess(pid);
#else
    int wstatus = 0;
    ::waitpid(pid, &wstatus, 0);
    if (WIFEXITED(wstatus)) result.status = WEXITSTATUS(wstatus);
    if (WIFSIGNALED(wstatus)) result.signal = WTERMSIG(wstatus);
#endif
    // Read after the wait, when the child has written its last byte, and before the files are
    // removed. A second wait on the same paths would find nothing.
    result.out = ReadFile(outPath);
    result.err = ReadFile(errPath);
    std::filesystem::remove(outPath);
    std::filesystem::remove(errPath);
    return result;
}

Outcome RunPlayer(const std::vector<std::string>& args, const std::vector<std::string>& env,
                  const std::vector<std::string>& launcher, const std::string& input) {
    // The process id keeps test programs that run side by side apart. Runs within one process
    // share the two names, so they must follow one another.
    const std::string base =
        (std::filesystem::temp_directory_path() / ("sonvel-play-run-" + std::to_string(test_support::ProcessId())))
            .string();
    const std::string outPath = base + ".out", errPath = base + ".err";
    return WaitPlayer(Spawn(args, env, launcher, outPath, errPath, -1, input), outPath, errPath);
}

#ifndef _WIN32
Outcome RunPlayerOnTerminal(const std::vector<std::string>& args, int columns) {
    winsize size{};
    // The size is given to forkpty so that the terminal already has its width when the tool first
    // asks.
    size.ws_row = 24;
    size.ws_col = static_cast<unsigned short>(columns);
    int master = -1;
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, &size);
    if (pid < 0) throw std::runtime_error("forkpty failed");
    if (pid == 0) {
        // COLUMNS must not decide: the terminal's own width does.
        ::unsetenv("COLUMNS");
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(SONVEL_PLAY_EXE));
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    Outcome result;
    char buffer[4096];
    // Drains the terminal before waiting: its buffer is limited, and a tool blocked on a full one
    // would never exit.
    for (;;) {
        const ssize_t got = ::read(master, buffer, sizeof buffer);
        if (got > 0) {
            result.err.append(buffer, static_cast<std::size_t>(got));
        } else if (got < 0 && errno == EINTR) {
            continue;
        } else {
            break;  // EIO once the tool has closed its side
        }
    }
    ::close(master);
    int wstatus = 0;
    ::waitpid(pid, &wstatus, 0);
    if (WIFEXITED(wstatus)) result.status = WEXITSTATUS(wstatus);
    if (WIFSIGNALED(wstatus)) result.signal = WTERMSIG(wstatus);
    return result;
}
#endif

void WriteWav(const std::filesystem::path& path, std::uint32_t rate, std::uint16_t channels,
              std::uint16_t bits, const std::vector<int>& samples) {
    test_support::Bytes data;
    for (const int s : samples) {
        // Low byte first: the 16-bit sample 1000 (03E8 hex) is written as E8, 03, and an 8-bit
        // sample as its one byte.
        for (int i = 0; i < bits / 8; ++i) data.push_back(static_cast<std::uint8_t>(s >> (8 * i)));
    }
    test_support::WriteFile(path.string(),
                            test_support::WaveImage({1, channels, rate, bits}, data));
}

Wav ParseWav(const std::string& bytes) {
    if (bytes.size() < 44)
        throw std::runtime_error("shorter than a WAV header: " + std::to_string(bytes.size()));
    // The identifiers and sizes are stored as found, without a check, so that a test can compare
    // them itself.
    Wav w;
    w.fileSize = bytes.size();
    w.riff = bytes.substr(0, 4);
    w.riffSize = Get(bytes, 4, 4);
    w.wave = bytes.substr(8, 4);
    w.fmtId = bytes.substr(12, 4);
    w.fmtSize = Get(bytes, 16, 4);
    w.tag = static_cast<std::uint16_t>(Get(bytes, 20, 2));
    w.channels = static_cast<std::uint16_t>(Get(bytes, 22, 2));
    w.rate = Get(bytes, 24, 4);
    w.bytesPerSec = Get(bytes, 28, 4);
    w.blockAlign = static_cast<std::uint16_t>(Get(bytes, 32, 2));
    w.bits = static_cast<std::uint16_t>(Get(bytes, 34, 2));
    w.dataId = bytes.substr(36, 4);
    w.dataSize = Get(bytes, 40, 4);
    // substr stops at the end of the string, so a file cut short leaves `data` smaller than
    // dataSize.
    const std::string data = bytes.substr(44, w.dataSize);
    w.data.assign(data.begin(), data.end());
    return w;
}

std::string ReadFile(const std::filesystem::path& path) {
    // Binary mode keeps line ends and sample bytes as they are. A file that cannot be opened gives
    // an empty string.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TempDir::TempDir() {
    path_ = test_support::MakeTempFolder("sonvel-play-");
}

TempDir::~TempDir() {
    // With an error code, a file that cannot be removed does not throw out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

}  // namespace sonvel_play::testing
