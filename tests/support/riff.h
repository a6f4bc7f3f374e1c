// Builds RIFF images and PCM WAVE files byte by byte, so that tests can make any file,
// well formed or not: sizes that lie, missing pad bytes, chunks in any order.
#pragma once

#include <cstdint>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

namespace test_support {

using Bytes = std::vector<std::uint8_t>;

inline void PutU16(Bytes& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}
inline void PutU32(Bytes& out, std::uint32_t v) {
    PutU16(out, v & 0xFFFF);
    PutU16(out, v >> 16);
}
// Byte by byte: gcc 12's overflow check misreads a range insert here under ThreadSanitizer.
inline void PutId(Bytes& out, const char* id) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(id[i]));
}

inline Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// A chunk with its pad byte after an odd payload; `claimed` overrides the size written
// in its header.
inline Bytes Chunk(const char* id, const Bytes& payload, std::int64_t claimed = -1,
                   bool pad = true) {
    Bytes out;
    PutId(out, id);
    PutU32(out, claimed >= 0 ? static_cast<std::uint32_t>(claimed)
                             : static_cast<std::uint32_t>(payload.size()));
    out.insert(out.end(), payload.begin(), payload.end());
    if (pad && payload.size() % 2 != 0) out.push_back(0);
    return out;
}

// A RIFF form: its type, then `body` as it stands.
inline Bytes Riff(const char* formType, const Bytes& body, std::int64_t claimed = -1) {
    Bytes payload;
    PutId(payload, formType);
    payload.insert(payload.end(), body.begin(), body.end());
    return Chunk("RIFF", payload, claimed);
}
// A RIFF form holding these chunks in order.
inline Bytes Riff(const char* formType, std::initializer_list<Bytes> chunks) {
    return Riff(formType, Concat(chunks));
}

struct Fmt {
    std::uint16_t tag = 1;
    std::uint16_t channels = 1;
    std::uint32_t rate = 11025;
    std::uint16_t bits = 8;
};

// A "fmt " chunk whose byte rate and alignment follow from the format.
inline Bytes FmtChunk(const Fmt& f, const Bytes& extension = {}) {
    Bytes body;
    const auto align = static_cast<std::uint32_t>(f.channels * f.bits / 8);
    PutU16(body, f.tag);
    PutU16(body, f.channels);
    PutU32(body, f.rate);
    PutU32(body, f.rate * align);
    PutU16(body, align);
    PutU16(body, f.bits);
    body.insert(body.end(), extension.begin(), extension.end());
    return Chunk("fmt ", body);
}

// A complete WAVE image: "fmt " then "data".
inline Bytes WaveImage(const Fmt& f, const Bytes& samples) {
    return Riff("WAVE", {FmtChunk(f), Chunk("data", samples)});
}

inline void WriteFile(const std::string& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

}  // namespace test_support
