#pragma once

#include "Murmelo/Engine/ResultWriting.h"

namespace murmelo {

/// Writes "<name>.vtt": the "WEBVTT" header and one unnumbered cue per word or segment.
class WriteVTT : public ResultWriting {
public:
    explicit WriteVTT(std::string outputDir) : outputDir_(std::move(outputDir)) {}

    const std::string &outputDir() const override { return outputDir_; }
    Outcome write(const TranscriptionResult &result, const std::string &fileName,
                  const std::optional<nlohmann::json> &options = std::nullopt) override;

private:
    std::string outputDir_;
};

} // namespace murmelo
