// Resource tables: a module names a table of resources by type and name or numeric
// id. The null module is the program's own table.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sonvel/platform/export.h"
#include "sonvel/platform/types.h"

namespace platform {

// A value whose bits above the low 16 are 0 is a numeric id; anything else points at
// zero-terminated text.
inline const char* MakeIntResource(std::uint16_t id) {
    return reinterpret_cast<const char*>(static_cast<std::uintptr_t>(id));
}
inline bool IsIntResource(const void* nameOrId) {
    return (reinterpret_cast<std::uintptr_t>(nameOrId) >> 16) == 0;
}

// Finding, loading and locking a resource, as SonvelOpenWave does for WaveFromResource.
// Null when the module has no such resource. Names and types compare
// case-insensitively.
SONVEL_API HRSRC FindResource(HMODULE module, const char* nameOrId, const char* type);
SONVEL_API HGLOBAL LoadResource(HMODULE module, HRSRC resource);  // null on failure
SONVEL_API void* LockResource(HGLOBAL loaded);                    // null on failure
// The resource's size in bytes.
SONVEL_API std::uint32_t SizeofResource(HMODULE module, HRSRC resource);
// Releases what LoadResource loaded.
SONVEL_API bool FreeResource(HGLOBAL loaded);

// Building tables (the program does it at start-up; tests make their own modules).
// AddResource copies `bytes` into the module under that name or id and type.
SONVEL_API HMODULE CreateResourceModule();
SONVEL_API void DestroyResourceModule(HMODULE module);
SONVEL_API void AddResource(HMODULE module, const char* nameOrId, const char* type,
                            std::vector<std::uint8_t> bytes);

}  // namespace platform
