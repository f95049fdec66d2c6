#pragma once
// Splits a fuzz input into the arguments of one call, the same way on every compiler, so
// the corpora replay as ordinary tests: texts are taken from the front (a backslash
// followed by anything but a backslash ends one; two backslashes are one), numbers and
// flags from the back, the rest is what remains between.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <type_traits>

namespace sorn::fuzz {

class FuzzInput {
public:
    FuzzInput(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    std::string text(size_t maxLength) {
        std::string out;
        for (size_t i = 0; i < maxLength && size_ > 0; ++i) {
            char next = take();
            if (next == '\\' && size_ > 0) {
                next = take();
                if (next != '\\') break;
            }
            out.push_back(next);
        }
        return out;
    }

    // The bytes of the back, last first, as many as the type holds.
    template <class Integer>
    Integer number() {
        using Unsigned = std::make_unsigned_t<Integer>;
        uint64_t value = 0;
        for (size_t bits = 0; bits < sizeof(Integer) * 8 && size_ > 0; bits += 8) {
            value = (value << 8) | data_[--size_];
        }
        const Unsigned raw = static_cast<Unsigned>(value);
        // The range's lowest value plus the bytes read, as an unsigned sum.
        const Unsigned lowest = static_cast<Unsigned>(std::numeric_limits<Integer>::min());
        return static_cast<Integer>(static_cast<Unsigned>(lowest + raw));
    }

    bool flag() { return (number<uint8_t>() & 1) != 0; }

    std::string rest() {
        std::string out(reinterpret_cast<const char*>(data_), size_);
        data_ += size_;
        size_ = 0;
        return out;
    }

private:
    char take() {
        --size_;
        return static_cast<char>(*data_++);
    }

    const uint8_t* data_;
    size_t size_;
};

}  // namespace sorn::fuzz
