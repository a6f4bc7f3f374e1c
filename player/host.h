// The few services of the system that sonvel-play uses and that differ between Linux and
// Windows, with UTF-8 text on both. host_posix.cpp and host_win32.cpp implement them; the
// rest of the tool stays the same on both systems. (The tool uses only the library's
// installed interface, so it keeps this layer of its own.)
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace sonvel_play::host {

// The program's arguments in UTF-8 (on Windows taken anew from the wide command line,
// since `argv` is in the ANSI code page there).
std::vector<std::string> Arguments(int argc, char** argv);

// Standard input, output and error carry bytes as they are (no newline translation on
// Windows), so that the tool reads and writes the same bytes on both systems.
void BinaryStandardStreams();

// Descriptors of files named in UTF-8; -1 with errno set on failure. Neither is
// inherited by child processes.
int OpenForReading(const char* path);
int CreateForWriting(const char* path);
// Bytes read or written, or -1 with errno set.
std::int64_t ReadSome(int fd, void* bytes, std::size_t count);
std::int64_t WriteSome(int fd, const void* bytes, std::size_t count);
bool SeekToStart(int fd);
// 0, or -1 with errno set.
int Close(int fd);
// false with errno set on failure.
bool RemoveFile(const char* path);

// What the system says of an open file.
struct FileFacts {
    bool folder = false;
    bool regular = false;
    std::uint64_t size = 0;  // regular files only
};
// false with errno set on failure.
bool Describe(int fd, FileFacts& facts);
// Whether `path` names an existing regular file.
bool IsRegularFile(const char* path);
// Whether two paths name the same existing file, by whatever names or links.
bool SameFile(const char* a, const char* b);

// Whether the descriptor is a terminal, and how many columns it shows (0: not known).
bool IsTerminal(int fd);
int TerminalColumns(int fd);

}  // namespace sonvel_play::host
