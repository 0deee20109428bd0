#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace voxtrel {

/// Who speaks in a stretch of audio: nobody matched, several speakers at once, or one speaker.
class SpeakerInfo {
public:
    struct NoMatch {
        bool operator==(const NoMatch &) const = default;
    };
    using Multiple = std::vector<int64_t>;
    using Value = std::variant<NoMatch, Multiple, int64_t>;

    SpeakerInfo() = default;
    static SpeakerInfo noMatch() { return SpeakerInfo(NoMatch{}); }
    static SpeakerInfo multiple(std::vector<int64_t> ids) { return SpeakerInfo(std::move(ids)); }
    static SpeakerInfo speaker(int64_t id) { return SpeakerInfo(id); }

    /// The id when exactly one speaker was matched (also absent for a one-element `multiple`).
    std::optional<int64_t> speakerId() const;
    /// Every id: the list of `multiple`, the one id, or none.
    std::vector<int64_t> speakerIds() const;
    /// "Speaker 3", "Multiple Speakers: [0, 2]" or "No Speaker Matched".
    std::string description() const;

    const Value &value() const { return value_; }
    bool operator==(const SpeakerInfo &) const = default;
    size_t hashValue() const;

private:
    explicit SpeakerInfo(Value value) : value_(std::move(value)) {}
    Value value_ = NoMatch{};
};

/// {"speakerId": {"_0": 3}}, {"multiple": {"_0": [0, 2]}} or {"noMatch": {}}.
void to_json(nlohmann::json &json, const SpeakerInfo &info);
/// Exactly one of the three keys must be present (others are ignored).
void from_json(const nlohmann::json &json, SpeakerInfo &info);

} // namespace voxtrel

template <> struct std::hash<voxtrel::SpeakerInfo> {
    size_t operator()(const voxtrel::SpeakerInfo &info) const { return info.hashValue(); }
};
