/*
 * Parses, compares and hashes the matching strategy. The threshold matters only for subsegment, so
 * both equality and hashing ignore it for segment.
 */
#include "diarization/Results/SpeakerInfoStrategy.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cstdint>
#include <functional>

namespace voxtrel {

std::optional<SpeakerInfoStrategy> SpeakerInfoStrategy::fromString(const std::string &text) {
    std::string lower = text;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    if (lower == "segment") return segment();
    // The parsed strategy takes the 0.15 s default, so it equals a default-constructed one.
    if (lower == "subsegment") return subsegment(0.15f);
    return std::nullopt;
}

bool SpeakerInfoStrategy::operator==(const SpeakerInfoStrategy &other) const {
    if (kind_ != other.kind_) return false;
    // Float comparison: -0 equals 0, which is why the hash normalizes -0 below, and a NaN
    // threshold never compares equal.
    return kind_ == Kind::segment || threshold_ == other.threshold_;
}

size_t SpeakerInfoStrategy::hashValue() const {
    if (kind_ == Kind::segment) return 0;
    const float value = threshold_ == 0.0f ? 0.0f : threshold_; // negative zero hashes as zero
    return std::hash<uint32_t>{}(std::bit_cast<uint32_t>(value)) * 31 + 1;
}

} // namespace voxtrel
