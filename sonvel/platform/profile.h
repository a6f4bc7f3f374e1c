// Integer lookups in INI files.
#pragma once

#include <string>

namespace platform {

// Returns the integer value of [section] key in the file, or `defaultValue` when the
// file, the section or the key is absent. A bare file name ("SONVEL.INI") is looked up
// in the user's configuration: $SONVEL_INI names the file outright when it is set,
// otherwise $XDG_CONFIG_HOME/<name> (default ~/.config/<name>). A name with a '/' is
// used as it stands. Section and key names are matched case-insensitively. The value
// is parsed like this: leading blanks skipped, an optional sign, then "0x" hex digits
// or decimal digits up to the first other character; a value without digits gives 0
// (a key that is present with an empty value included). Digits beyond 32 bits keep the
// low 32 bits. When a key occurs more than once, the first occurrence counts. Lines that
// cannot be parsed are skipped; the well-formed lines of such a file still count. Leading
// blanks before a key are allowed (an indented line is a key of its own). An empty
// $SONVEL_INI or $XDG_CONFIG_HOME counts as unset; a relative $XDG_CONFIG_HOME is
// ignored. The file is read anew at every lookup.
int GetPrivateProfileInt(const char* section, const char* key, int defaultValue,
                         const char* fileName);

// Where a bare INI name resolves to (for messages and tests).
std::string ResolveProfilePath(const char* fileName);

// Parses one value by the rules above (exposed for tests).
int ParseProfileInt(const char* text);

}  // namespace platform
