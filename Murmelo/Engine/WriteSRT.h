#pragma once

#include "Murmelo/Engine/ResultWriting.h"

namespace murmelo {

/// Writes "<name>.srt": SubRip cues numbered from 1 across all segments and words.
class WriteSRT : public ResultWriting {
public:
    explicit WriteSRT(std::string outputDir) : outputDir_(std::move(outputDir)) {}

    const std::string &outputDir() const override { return outputDir_; }
    Outcome write(const TranscriptionResult &result, const std::string &fileName,
                  const std::optional<nlohmann::json> &options = std::nullopt) override;

private:
    std::string outputDir_;
};

} // namespace murmelo
