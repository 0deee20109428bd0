#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace ventrix {

/// A 128-bit universally unique identifier, as used for decoding runs and other identities.
class UUID {
public:
    /// The nil identifier (all zero bits); `random()` makes a fresh one.
    UUID() = default;
    explicit UUID(const std::array<std::uint8_t, 16> &bytes) : bytes_(bytes) {}

    /// A random (version 4) identifier.
    static UUID random();
    /// Parses the 8-4-4-4-12 hexadecimal form, either case; absent for anything else.
    static std::optional<UUID> fromString(std::string_view text);

    /// The 8-4-4-4-12 form in upper-case hexadecimal ("E621E1F8-C36C-495A-93FC-0C247A3E6E5F").
    std::string uuidString() const;
    const std::array<std::uint8_t, 16> &bytes() const { return bytes_; }

    friend bool operator==(const UUID &, const UUID &) = default;
    friend std::strong_ordering operator<=>(const UUID &, const UUID &) = default;

private:
    std::array<std::uint8_t, 16> bytes_{};
};

} // namespace ventrix

template <>
struct std::hash<ventrix::UUID> {
    std::size_t operator()(const ventrix::UUID &uuid) const noexcept {
        std::size_t seed = 0;
        for (std::uint8_t byte : uuid.bytes()) {
            seed = seed * 1099511628211ULL ^ byte;
        }
        return seed;
    }
};
