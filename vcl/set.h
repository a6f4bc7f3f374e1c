// A set of up to 32 elements of an enumeration, written like a Pascal set:
// TSet<TBorderIcon>{biSystemMenu, biMinimize}.
#pragma once

#include <cstdint>
#include <initializer_list>

namespace vcl {

template <class E>
class TSet {
public:
    constexpr TSet() = default;
    constexpr TSet(std::initializer_list<E> elements) {
        for (E element : elements) Include(element);
    }
    // Takes the mask as it is, without checking that each bit belongs to an element; SetProperty
    // builds its sets here from the bits of the parsed names.
    static constexpr TSet FromBits(std::uint32_t bits) {
        TSet set;
        set.bits_ = bits;
        return set;
    }

    constexpr bool Contains(E element) const { return (bits_ & Bit(element)) != 0; }
    constexpr TSet& Include(E element) {
        bits_ |= Bit(element);
        return *this;
    }
    constexpr TSet& Exclude(E element) {
        bits_ &= ~Bit(element);
        return *this;
    }
    constexpr bool Empty() const { return bits_ == 0; }
    constexpr std::uint32_t Bits() const { return bits_; }

    friend constexpr bool operator==(const TSet&, const TSet&) = default;

private:
    static constexpr std::uint32_t Bit(E element) {
        // The ordinal is the bit position, so ordinal 3 gives 8. It must lie in 0 to 31, because
        // shifting a 32-bit value by 32 or more is undefined.
        return std::uint32_t{1} << static_cast<unsigned>(element);
    }
    std::uint32_t bits_ = 0;
};

}  // namespace vcl
