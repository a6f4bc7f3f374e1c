#include "sonvel/platform/riff_reader.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <vector>

#include "sonvel/platform/os.h"
#include "sonvel/platform/test_hooks.h"

namespace platform {

// Every position is kept in 64 bits so that sizes read from the data (up to 2^32 - 1,
// plus header and pad) can never wrap; a position past the end simply reads nothing.
struct MmioFile {
    virtual ~MmioFile() = default;
    // Copies up to `count` bytes from `offset`, which lies before the end.
    virtual std::size_t ReadAt(std::uint64_t offset, void* buffer, std::size_t count) = 0;

    std::uint64_t size = 0;      // bytes that exist
    std::uint64_t position = 0;  // may lie past `size`

    // Chunks descended into and not yet left, outermost first. Reads stop at the end of
    // the innermost one (and of those around it), so a chunk shorter than a reader expects reads
    // short instead of running on into the next chunk's header.
    struct OpenChunk {
        std::uint32_t dataOffset;
        std::uint64_t end;  // as claimed; reads are cut at `size` as well
    };
    std::vector<OpenChunk> openChunks;

    std::uint64_t ReadEnd() const {
        std::uint64_t end = size;
        for (const OpenChunk& c : openChunks) end = std::min(end, c.end);
        return end;
    }
    // Leaves every chunk inside the one whose data begins at `dataOffset`, or all of
    // them when no open chunk begins there.
    void KeepChunksUpTo(std::uint32_t dataOffset) {
        auto it = std::find_if(openChunks.begin(), openChunks.end(),
                               [&](const OpenChunk& c) { return c.dataOffset == dataOffset; });
        openChunks.erase(it == openChunks.end() ? openChunks.begin() : it + 1, openChunks.end());
    }
};

namespace {

constexpr std::uint64_t kChunkHeaderBytes = 8;
constexpr std::uint64_t kFormTypeBytes = 4;
constexpr std::size_t kIoBufferBytes = 8192;
// Offsets in MMCKINFO are 32-bit: nothing beyond that is reachable.
constexpr std::uint64_t kLargestReachable = 0xFFFFFFFFu;

// Reads the caller's image where it lies; nothing of it is copied or written.
class MemoryFile final : public MmioFile {
public:
    MemoryFile(const char* image, std::uint64_t bytes) : image_(image) { size = bytes; }
    std::size_t ReadAt(std::uint64_t offset, void* buffer, std::size_t count) override {
        std::memcpy(buffer, image_ + offset, count);
        return count;
    }

private:
    const char* image_;
};

class DiskFile final : public MmioFile {
public:
    DiskFile(std::FILE* file, std::unique_ptr<char[]> ioBuffer)
        : file_(file), ioBuffer_(std::move(ioBuffer)) {}
    ~DiskFile() override { std::fclose(file_); }  // before the I/O buffer goes

    std::size_t ReadAt(std::uint64_t offset, void* buffer, std::size_t count) override {
        if (offset != streamPosition_) {
            if (fseeko(file_, static_cast<off_t>(offset), SEEK_SET) != 0) return 0;
            streamPosition_ = offset;
        }
        const std::size_t got = std::fread(buffer, 1, count, file_);
        streamPosition_ += got;
        if (got < count) {
            // The file shrank since it was opened; where the stream stands is unknown.
            std::clearerr(file_);
            streamPosition_ = ~std::uint64_t{0};
        }
        return got;
    }

private:
    std::FILE* file_;
    std::unique_ptr<char[]> ioBuffer_;
    std::uint64_t streamPosition_ = 0;
};

// Open handles, so that a stale or foreign handle is refused instead of followed.
struct OpenFiles {
    std::mutex mutex;
    std::set<const MmioFile*> handles;
};

OpenFiles& TheOpenFiles() {
    static OpenFiles* open = new OpenFiles;
    return *open;
}

HMMIO Register(std::unique_ptr<MmioFile> file) {
    OpenFiles& open = TheOpenFiles();
    std::lock_guard lock(open.mutex);
    open.handles.insert(file.get());
    return file.release();
}

bool IsOpen(HMMIO file) {
    OpenFiles& open = TheOpenFiles();
    std::lock_guard lock(open.mutex);
    return file != nullptr && open.handles.count(file) != 0;
}

HMMIO Fail(MMIOINFO* info, std::uint32_t code) {
    if (info != nullptr) info->wErrorRet = code;
    return nullptr;
}

HMMIO OpenDiskFile(const char* fileName, MMIOINFO* info, std::uint32_t flags) {
    std::FILE* stream = os::OpenFile(fileName, "rb");
    if (stream == nullptr) {
        return Fail(
            info, errno == ENOENT || errno == ENOTDIR ? MMIOERR_FILENOTFOUND : MMIOERR_CANNOTOPEN);
    }
    struct stat status {};
    if (::fstat(::fileno(stream), &status) != 0 || !S_ISREG(status.st_mode)) {
        std::fclose(stream);
        return Fail(info, MMIOERR_CANNOTOPEN);
    }
    std::unique_ptr<char[]> ioBuffer;
    if ((flags & MMIO_ALLOCBUF) != 0) {
        ioBuffer.reset(new (std::nothrow) char[kIoBufferBytes]);
        if (!ioBuffer) {
            std::fclose(stream);
            return Fail(info, MMIOERR_OUTOFMEMORY);
        }
        std::setvbuf(stream, ioBuffer.get(), _IOFBF, kIoBufferBytes);
    } else {
        std::setvbuf(stream, nullptr, _IONBF, 0);
    }
    std::unique_ptr<DiskFile> file(new (std::nothrow) DiskFile(stream, std::move(ioBuffer)));
    if (!file) {
        std::fclose(stream);
        return Fail(info, MMIOERR_OUTOFMEMORY);
    }
    file->size =
        std::min<std::uint64_t>(static_cast<std::uint64_t>(status.st_size), kLargestReachable);
    return Register(std::move(file));
}

HMMIO OpenMemoryFile(MMIOINFO* info) {
    if (info == nullptr) return nullptr;
    if (info->fccIOProc != FOURCC_MEM) return Fail(info, MMIOERR_INVALIDFILE);
    if (info->cchBuffer < 0 || (info->pchBuffer == nullptr && info->cchBuffer > 0)) {
        return Fail(info, MMSYSERR_INVALPARAM);
    }
    std::unique_ptr<MemoryFile> file(new (std::nothrow) MemoryFile(
        info->pchBuffer, static_cast<std::uint64_t>(info->cchBuffer)));
    if (!file) return Fail(info, MMIOERR_OUTOFMEMORY);
    return Register(std::move(file));
}

std::size_t ReadFrom(MmioFile& file, std::uint64_t offset, void* buffer, std::size_t count) {
    if (offset >= file.size) return 0;
    const auto available =
        static_cast<std::size_t>(std::min<std::uint64_t>(count, file.size - offset));
    return file.ReadAt(offset, buffer, available);
}

bool ReadFourCC(MmioFile& file, std::uint64_t offset, FOURCC& value) {
    unsigned char bytes[4];
    if (ReadFrom(file, offset, bytes, sizeof bytes) != sizeof bytes) return false;
    value = MakeFourCC(static_cast<char>(bytes[0]), static_cast<char>(bytes[1]),
                       static_cast<char>(bytes[2]), static_cast<char>(bytes[3]));
    return true;
}

bool HasFormType(FOURCC id) { return id == FOURCC_RIFF || id == FOURCC_LIST; }

// Where the chunks inside `parent` begin and end. The end is the one the parent's
// header claims, cut to the bytes that exist.
void ParentRange(const MmioFile& file, const MMCKINFO* parent, std::uint64_t& first,
                 std::uint64_t& end) {
    if (parent == nullptr) {
        first = 0;
        end = file.size;
        return;
    }
    first = std::uint64_t{parent->dwDataOffset} + (HasFormType(parent->ckid) ? kFormTypeBytes : 0);
    end = std::min<std::uint64_t>(std::uint64_t{parent->dwDataOffset} + parent->cksize, file.size);
}

struct ChunkHeader {
    FOURCC id = 0;
    std::uint32_t size = 0;
    FOURCC formType = 0;
    bool hasFormType = false;
};

bool ReadChunkHeader(MmioFile& file, std::uint64_t at, std::uint64_t end, ChunkHeader& header) {
    if (at + kChunkHeaderBytes > end) return false;
    FOURCC size = 0;
    if (!ReadFourCC(file, at, header.id) || !ReadFourCC(file, at + 4, size)) return false;
    header.size = size;
    header.hasFormType = HasFormType(header.id) && at + kChunkHeaderBytes + kFormTypeBytes <= end &&
                         ReadFourCC(file, at + kChunkHeaderBytes, header.formType);
    return true;
}

bool Matches(const ChunkHeader& header, const MMCKINFO& wanted, std::uint32_t flags) {
    if ((flags & MMIO_FINDRIFF) != 0) {
        return header.id == FOURCC_RIFF && header.hasFormType && header.formType == wanted.fccType;
    }
    if ((flags & MMIO_FINDLIST) != 0) {
        return header.id == FOURCC_LIST && header.hasFormType && header.formType == wanted.fccType;
    }
    if ((flags & MMIO_FINDCHUNK) != 0) return header.id == wanted.ckid;
    return true;  // no search: the chunk at the current position
}

}  // namespace

HMMIO MmioOpen(const char* fileName, MMIOINFO* info, std::uint32_t flags) {
    // Only reading is offered.
    constexpr std::uint32_t kAccessBits = 0x3;
    if ((flags & kAccessBits) != MMIO_READ) return Fail(info, MMIOERR_CANNOTOPEN);
    if (fileName != nullptr) return OpenDiskFile(fileName, info, flags);
    return OpenMemoryFile(info);
}

MMRESULT MmioDescend(HMMIO file, MMCKINFO* ck, const MMCKINFO* parent, std::uint32_t flags) {
    if (!IsOpen(file)) return MMSYSERR_INVALHANDLE;
    if (ck == nullptr) return MMSYSERR_INVALPARAM;
    std::uint64_t first = 0;
    std::uint64_t end = 0;
    ParentRange(*file, parent, first, end);
    // Chunks are walked header by header, each skip honouring the pad byte of an odd
    // size; a header whose size runs past the end ends the walk, so a lying size gives
    // "not found" rather than a read of bytes that are not there.
    for (std::uint64_t at = std::max(file->position, first); at + kChunkHeaderBytes <= end;) {
        ChunkHeader header;
        if (!ReadChunkHeader(*file, at, end, header)) break;
        if (Matches(header, *ck, flags)) {
            ck->ckid = header.id;
            ck->cksize = header.size;  // as recorded: readers compare it with what they get
            ck->fccType = header.hasFormType ? header.formType : 0;
            ck->dwDataOffset = static_cast<std::uint32_t>(at + kChunkHeaderBytes);
            ck->dwFlags = 0;
            file->position = at + kChunkHeaderBytes + (header.hasFormType ? kFormTypeBytes : 0);
            if (parent != nullptr) {
                file->KeepChunksUpTo(parent->dwDataOffset);
            } else {
                file->openChunks.clear();
            }
            file->openChunks.push_back(
                {ck->dwDataOffset, std::uint64_t{ck->dwDataOffset} + header.size});
            return MMSYSERR_NOERROR;
        }
        if ((flags & (MMIO_FINDRIFF | MMIO_FINDLIST | MMIO_FINDCHUNK)) == 0) break;
        at += kChunkHeaderBytes + header.size + (header.size & 1u);
    }
    return MMIOERR_CHUNKNOTFOUND;  // the position stays where it was
}

std::int32_t MmioRead(HMMIO file, void* buffer, std::int32_t count) {
    if (!IsOpen(file) || count < 0 || (buffer == nullptr && count > 0)) return -1;
    const std::uint64_t end = file->ReadEnd();
    const auto wanted = file->position >= end
                            ? std::size_t{0}
                            : static_cast<std::size_t>(std::min<std::uint64_t>(
                                  static_cast<std::uint64_t>(count), end - file->position));
    const std::size_t got = ReadFrom(*file, file->position, buffer, wanted);
    file->position += got;
    return static_cast<std::int32_t>(got);
}

std::uint32_t MmioReadable(HMMIO file) {
    if (!IsOpen(file)) return 0;
    const std::uint64_t end = file->ReadEnd();
    if (file->position >= end) return 0;
    // Sizes are 32-bit and the data is cut at 2^32 - 1 bytes, so this fits.
    return static_cast<std::uint32_t>(
        std::min<std::uint64_t>(end - file->position, kLargestReachable));
}

MMRESULT MmioAscend(HMMIO file, MMCKINFO* ck, std::uint32_t /*flags*/) {
    if (!IsOpen(file)) return MMSYSERR_INVALHANDLE;
    if (ck == nullptr) return MMSYSERR_INVALPARAM;
    file->position = std::uint64_t{ck->dwDataOffset} + ck->cksize + (ck->cksize & 1u);
    file->KeepChunksUpTo(ck->dwDataOffset);
    if (!file->openChunks.empty() && file->openChunks.back().dataOffset == ck->dwDataOffset) {
        file->openChunks.pop_back();
    }
    return MMSYSERR_NOERROR;
}

MMRESULT MmioClose(HMMIO file, std::uint32_t /*flags*/) {
    {
        OpenFiles& open = TheOpenFiles();
        std::lock_guard lock(open.mutex);
        if (file == nullptr || open.handles.erase(file) == 0) return MMSYSERR_INVALHANDLE;
    }
    delete file;
    return MMSYSERR_NOERROR;
}

namespace test_hooks {
int OpenMmioFiles() {
    OpenFiles& open = TheOpenFiles();
    std::lock_guard lock(open.mutex);
    return static_cast<int>(open.handles.size());
}
}  // namespace test_hooks

}  // namespace platform
