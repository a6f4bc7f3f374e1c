// Local and global memory. Every block is returned already "locked": the pointer is
// the memory. Release takes that same pointer.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

constexpr std::uint32_t LMEM_FIXED = 0x0000;
constexpr std::uint32_t LMEM_ZEROINIT = 0x0040;
constexpr std::uint32_t LPTR = LMEM_FIXED | LMEM_ZEROINIT;

constexpr std::uint32_t GMEM_FIXED = 0x0000;
constexpr std::uint32_t GMEM_MOVEABLE = 0x0002;
constexpr std::uint32_t GMEM_ZEROINIT = 0x0040;
constexpr std::uint32_t GMEM_SHARE = 0x2000;
constexpr std::uint32_t GPTR = GMEM_FIXED | GMEM_ZEROINIT;

// Null on failure. LMEM_ZEROINIT / GMEM_ZEROINIT fill the block with zeros; the other
// flags are accepted and have no further effect here. A size of 0 fails.
// Release ignores null and any pointer that is not a live block of either kind (one
// never handed out, or already released), and leaves that memory untouched.
void* LocalAlloc(std::uint32_t flags, std::size_t bytes);
void LocalFree(void* block);
void* GlobalAllocLock(std::uint32_t flags, std::size_t bytes);
void GlobalUnlockFree(void* block);

}  // namespace platform
