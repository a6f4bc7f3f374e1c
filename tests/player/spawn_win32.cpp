// Starting sonvel-play.exe as a child with its standard streams in files, on Windows.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cwchar>
#include <filesystem>
#include <map>
#include <mutex>
#include <stdexcept>

#include "spawn_win32.h"

namespace sonvel_play::testing {
namespace {

std::wstring Wide(const std::string& utf8) {
    // A path built from char8_t text is converted from UTF-8 whatever the system's code page is.
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end())).wstring();
}

// One argument as the run-time library's parser reads it back.
std::wstring Quoted(const std::wstring& arg) {
    // An empty argument has to be quoted too, or it would vanish from the command line.
    if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) return arg;
    std::wstring out = L"\"";
    // Backslashes are held back and counted, because their meaning depends on whether a quote
    // follows them.
    std::size_t backslashes = 0;
    for (const wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Before a quote the backslashes are doubled and one more escapes the quote itself, so one
        // backslash and a quote become three and the quote. Before other characters they stay
        // single.
        if (c == L'"') out.append(2 * backslashes + 1, L'\\');
        else out.append(backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    // Doubled so that the closing quote is not escaped: a quoted folder name ending in one
    // backslash ends in two.
    out.append(2 * backslashes, L'\\');
    return out + L"\"";
}

// The current environment with NAME=VALUE settings put over it, as a block.
std::wstring EnvironmentBlock(const std::vector<std::string>& settings) {
    std::map<std::wstring, std::wstring> variables;
    if (wchar_t* block = ::GetEnvironmentStringsW()) {
        // The block is a run of null-terminated strings, ended by an empty one.
        for (const wchar_t* p = block; *p != L'\0'; p += std::wcslen(p) + 1) {
            const std::wstring entry = p;
            // The search starts at 1 because Windows keeps entries whose names begin with an
            // equals sign, such as the current folder of a drive.
            const std::size_t eq = entry.find(L'=', 1);
            if (eq != std::wstring::npos) variables[entry.substr(0, eq)] = entry.substr(eq + 1);
        }
        ::FreeEnvironmentStringsW(block);
    }
    for (const std::string& s : settings) {
        const std::wstring entry = Wide(s);
        const std::size_t eq = entry.find(L'=');
        // A setting without an equals sign becomes a variable with an empty value.
        variables[entry.substr(0, eq)] = eq == std::wstring::npos ? L"" : entry.substr(eq + 1);
    }
    std::wstring block;
    for (const auto& [name, value] : variables) block += name + L"=" + value + L'\0';
    // The extra null ends the whole block.
    return block + L'\0';
}

HANDLE Inheritable(const std::string& path, DWORD access, DWORD disposition) {
    // TRUE makes the handle inheritable; without it the child could not use it as a standard
    // stream.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    return ::CreateFileW(Wide(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                         disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

std::mutex runningMutex;
// Handles kept from SpawnProcess until WaitProcess. While a handle is open, Windows does not give
// its process id to another process, so the id works as a key.
std::map<int, HANDLE> running;

}  // namespace

int SpawnProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                 const std::string& inPath, const std::string& outPath,
                 const std::string& errPath) {
    std::wstring commandLine;
    for (const std::string& a : argv) commandLine += (commandLine.empty() ? L"" : L" ") + Quoted(Wide(a));
    HANDLE in = Inheritable(inPath == "/dev/null" ? "NUL" : inPath, GENERIC_READ, OPEN_EXISTING);
    HANDLE out = Inheritable(outPath, GENERIC_WRITE, CREATE_ALWAYS);
    HANDLE err = Inheritable(errPath, GENERIC_WRITE, CREATE_ALWAYS);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in;
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION process{};
    // Held in a variable of its own because CreateProcessW takes a pointer to a writable buffer,
    // as it does for the command line.
    std::wstring environment = EnvironmentBlock(env);
    const BOOL started =
        ::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE,
                         CREATE_UNICODE_ENVIRONMENT, environment.data(), nullptr, &startup, &process);
    // The child has inherited its own copies, so these are closed whether or not the start
    // succeeded.
    for (HANDLE h : {in, out, err}) {
        if (h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
    }
    if (!started) throw std::runtime_error("CreateProcess failed: " + std::to_string(::GetLastError()));
    ::CloseHandle(process.hThread);
    std::lock_guard lock(runningMutex);
    running[static_cast<int>(process.dwProcessId)] = process.hProcess;
    return static_cast<int>(process.dwProcessId);
}

int WaitProcess(int id) {
    HANDLE process = nullptr;
    {
        // The lock covers just the lookup and removal, so a long wait does not hold up other
        // starts and waits. An unknown id, or one already waited for, throws from at().
        std::lock_guard lock(runningMutex);
        process = running.at(id);
        running.erase(id);
    }
    ::WaitForSingleObject(process, INFINITE);
    DWORD code = 0;
    ::GetExitCodeProcess(process, &code);
    ::CloseHandle(process);
    return static_cast<int>(code);
}

}  // namespace sonvel_play::testing
