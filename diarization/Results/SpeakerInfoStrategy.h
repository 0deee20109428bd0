#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace voxtrel {

/// How speakers are matched to recognized text: one speaker per recognized segment, or one per
/// piece of a segment cut wherever the pause between two words exceeds a threshold (seconds).
class SpeakerInfoStrategy {
public:
    enum class Kind { segment, subsegment };

    /// The default: pieces cut at pauses longer than 0.15 s.
    SpeakerInfoStrategy() = default;
    static SpeakerInfoStrategy segment() { return SpeakerInfoStrategy(Kind::segment, 0); }
    static SpeakerInfoStrategy subsegment(float betweenWordThreshold) {
        return SpeakerInfoStrategy(Kind::subsegment, betweenWordThreshold);
    }
    /// "segment" or "subsegment" in any letter case; none for any other text.
    static std::optional<SpeakerInfoStrategy> fromString(const std::string &text);

    Kind kind() const { return kind_; }
    float betweenWordThreshold() const { return threshold_; }

    bool operator==(const SpeakerInfoStrategy &other) const;
    size_t hashValue() const;

private:
    SpeakerInfoStrategy(Kind kind, float threshold) : kind_(kind), threshold_(threshold) {}
    Kind kind_ = Kind::subsegment;
    float threshold_ = 0.15f;
};

} // namespace voxtrel

template <> struct std::hash<voxtrel::SpeakerInfoStrategy> {
    size_t operator()(const voxtrel::SpeakerInfoStrategy &strategy) const { return strategy.hashValue(); }
};
