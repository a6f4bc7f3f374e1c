// Little-endian field writing shared by the file encoders.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace pelkimo::media {

// Appends to a vector it does not own, so that vector must outlive the sink; bytes already in it
// stay in front.
class ByteSink {
public:
    explicit ByteSink(std::vector<std::uint8_t>& out) : out_(out) {}

    void Tag(std::string_view fourOrTwoChars) {
        for (char ch : fourOrTwoChars) U8(static_cast<std::uint8_t>(ch));
    }
    void U8(std::uint8_t v) { out_.push_back(v); }
    // The low byte goes first whatever the machine's own order: 2835 is 0x0B13 and is written as
    // 13 0B.
    void U16(std::uint16_t v) {
        U8(static_cast<std::uint8_t>(v));
        U8(static_cast<std::uint8_t>(v >> 8));
    }
    void U32(std::uint32_t v) {
        U16(static_cast<std::uint16_t>(v));
        U16(static_cast<std::uint16_t>(v >> 16));
    }
    void I16(std::int16_t v) { U16(static_cast<std::uint16_t>(v)); }
    void I32(std::int32_t v) { U32(static_cast<std::uint32_t>(v)); }

private:
    std::vector<std::uint8_t>& out_;
};

}  // namespace pelkimo::media
