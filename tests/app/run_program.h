// Runs a program as a child process with a changed environment, collecting its
// standard error and how it ended; a child that outlives the time limit is killed.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

// One function prepares the child's environment and arguments, spawns it with its standard error
// on a pipe, then drains the pipe and checks for the child's exit in the same loop. Doing both
// together matters: a pipe holds a limited amount, so a child writing to a full one would block
// and never end. The result starts out as a failure and is filled in step by step, so the other
// fields mean something only once started is true.
extern char** environ;

namespace game_test {

struct ProgramResult {
    bool started = false;
    bool exited = false;  // ended by itself with a status (not by a signal)
    // Stays -1 unless exited is true, so it can't be confused with a real exit status, which is 0
    // to 255.
    int status = -1;
    int signal = 0;
    bool timedOut = false;
    std::string errorOutput;
};

// `environment`: a value replaces the variable, std::nullopt removes it.
inline ProgramResult RunProgram(
    const std::string& path, const std::vector<std::string>& args,
    const std::map<std::string, std::optional<std::string>>& environment,
    std::chrono::milliseconds limit) {
    std::map<std::string, std::string> vars;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        const auto eq = entry.find('=');
        if (eq != std::string::npos) vars[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    for (const auto& [name, value] : environment) {
        if (value)
            vars[name] = *value;
        else
            vars.erase(name);
    }
    std::vector<std::string> envStrings;
    for (const auto& [name, value] : vars) envStrings.push_back(name + "=" + value);
    std::vector<char*> envp;
    // envp points into envStrings, so that vector must be complete first: growing it could move
    // the strings.
    for (auto& s : envStrings) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> argStrings{path};
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& s : argStrings) argv.push_back(s.data());
    argv.push_back(nullptr);

    ProgramResult result;
    int pipeFds[2];
    // With O_CLOEXEC the child loses both pipe ends at exec and keeps only the copy made on its
    // standard error.
    if (pipe2(pipeFds, O_CLOEXEC) != 0) return result;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDERR_FILENO);
    pid_t pid = 0;
    const int spawned =
        posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // As long as this process held a write end too, read would never report the end of the output.
    close(pipeFds[1]);
    if (spawned != 0) {
        close(pipeFds[0]);
        return result;
    }
    result.started = true;

    const auto deadline = std::chrono::steady_clock::now() + limit;
    int waitStatus = 0;
    bool reaped = false;
    bool pipeOpen = true;
    while (!reaped || pipeOpen) {
        if (pipeOpen) {
            pollfd p{pipeFds[0], POLLIN, 0};
            if (poll(&p, 1, 50) > 0) {
                char buffer[4096];
                const ssize_t n = read(pipeFds[0], buffer, sizeof buffer);
                if (n > 0)
                    result.errorOutput.append(buffer, static_cast<std::size_t>(n));
                else
                    pipeOpen = false;
            }
        }
        if (!reaped && waitpid(pid, &waitStatus, WNOHANG) == pid) reaped = true;
        if (!reaped && std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            // Collects the killed child's status and leaves no zombie behind.
            waitpid(pid, &waitStatus, 0);
            reaped = true;
            result.timedOut = true;
        }
        if (reaped && !pipeOpen) break;
        // After a kill, a descendant may still hold the write end, so the loop doesn't wait for
        // the pipe to close.
        if (reaped && result.timedOut) break;
    }
    close(pipeFds[0]);
    if (WIFEXITED(waitStatus)) {
        result.exited = true;
        result.status = WEXITSTATUS(waitStatus);
    } else if (WIFSIGNALED(waitStatus)) {
        result.signal = WTERMSIG(waitStatus);
    }
    return result;
}

}  // namespace game_test
