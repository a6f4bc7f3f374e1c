// Buffered reading of RIFF files and memory images: open, descend into chunks, read,
// ascend, close. Sizes recorded in the data are never trusted beyond the bytes that
// are there: a lying size gives a short read or "not found", never a read past the end.
#pragma once

#include <cstdint>

#include "sonvel/platform/export.h"
#include "sonvel/platform/types.h"

namespace platform {

// Description of a memory file (and the error-return field of every open).
struct MMIOINFO {
    std::uint32_t dwFlags;
    FOURCC fccIOProc;          // MakeFourCC('M','E','M',' ') for a memory file
    std::uint32_t wErrorRet;   // set by MmioOpen on failure
    std::int32_t cchBuffer;    // size of the memory image
    char* pchBuffer;           // the memory image
    std::uint32_t adwInfo[3];  // adwInfo[0]: how much the memory file may grow (0 = not)
};

struct MMCKINFO {
    FOURCC ckid;
    std::uint32_t cksize;
    FOURCC fccType;  // form type of a RIFF or LIST chunk
    std::uint32_t dwDataOffset;
    std::uint32_t dwFlags;
};

constexpr std::uint32_t MMIO_READ = 0x00000000;
constexpr std::uint32_t MMIO_ALLOCBUF = 0x00010000;
constexpr std::uint32_t MMIO_FINDCHUNK = 0x0010;
constexpr std::uint32_t MMIO_FINDRIFF = 0x0020;
constexpr std::uint32_t MMIO_FINDLIST = 0x0040;

constexpr std::uint32_t MMIOERR_FILENOTFOUND = 257;
constexpr std::uint32_t MMIOERR_OUTOFMEMORY = 258;
constexpr std::uint32_t MMIOERR_CANNOTOPEN = 259;
constexpr std::uint32_t MMIOERR_CANNOTREAD = 261;
constexpr std::uint32_t MMIOERR_CHUNKNOTFOUND = 265;
constexpr std::uint32_t MMIOERR_INVALIDFILE = 272;

constexpr FOURCC FOURCC_RIFF = MakeFourCC('R', 'I', 'F', 'F');
constexpr FOURCC FOURCC_LIST = MakeFourCC('L', 'I', 'S', 'T');
constexpr FOURCC FOURCC_MEM = MakeFourCC('M', 'E', 'M', ' ');

// File: MmioOpen(name, nullptr, MMIO_ALLOCBUF) opens the file read-only through an
// I/O buffer. Memory: MmioOpen(nullptr, &info, 0) reads the image info describes
// (fccIOProc must be "MEM "); `info` is only read, except that wErrorRet receives the
// error code on failure. Null on failure.
SONVEL_API HMMIO MmioOpen(const char* fileName, MMIOINFO* info, std::uint32_t flags);

// MMIO_FINDRIFF: finds a "RIFF" chunk whose form type equals ck->fccType.
// MMIO_FINDCHUNK: finds a chunk with id ck->ckid. The search runs forward from the
// current position and stays inside `parent` when one is given. On success (0) `ck`
// is filled and the position stands at the chunk's data; otherwise
// MMIOERR_CHUNKNOTFOUND and the position is unchanged. cksize is the size the header
// records, even when fewer bytes exist. dwDataOffset is where the chunk's data begins;
// for "RIFF" and "LIST" the data begins with the form type and the position stands
// after it. With no search flag, the chunk at the current position is taken.
SONVEL_API MMRESULT MmioDescend(HMMIO file, MMCKINFO* ck, const MMCKINFO* parent,
                                std::uint32_t flags);

// Reads up to `count` bytes from the current position, never past the end of the data
// and never past the end of the chunks descended into and not yet ascended from:
// a chunk shorter than the reader expects reads short. Returns the number read (0 at
// the end), or -1 on an error.
SONVEL_API std::int32_t MmioRead(HMMIO file, void* buffer, std::int32_t count);

// The most bytes a read from the current position can return, by the same limits as
// MmioRead: lets a reader refuse a size the source cannot back before allocating it.
// 0 for a handle that is not open.
SONVEL_API std::uint32_t MmioReadable(HMMIO file);

// Moves past the end of the chunk `ck` was descended into, and past its pad byte
// when its size is odd.
SONVEL_API MMRESULT MmioAscend(HMMIO file, MMCKINFO* ck, std::uint32_t flags);

SONVEL_API MMRESULT MmioClose(HMMIO file, std::uint32_t flags);

}  // namespace platform
