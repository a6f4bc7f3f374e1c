// Internal: a reader of INI lines by the rules of the inih library as Debian builds it
// (multi-line values, a byte-order mark, ';' and '#' comments, ';' inline comments
// after a blank, 200-byte lines, section and key names of 49 bytes), with its stream
// interface. The Windows build uses it where inih is not available, so that a lookup
// gives the same value on both systems; a test holds the two to the same results.
#pragma once

namespace platform::ini_lines {

using Reader = char* (*)(char* line, int room, void* stream);
using Handler = int (*)(void* user, const char* section, const char* key, const char* value);

// Calls `handler` for each entry, in file order. Returns 0, or the number of the first
// line that could not be parsed (the lines after it are read all the same).
int ParseStream(Reader reader, void* stream, Handler handler, void* user);

}  // namespace platform::ini_lines
