#pragma once

#include "Murmelo/Engine/ResultWriting.h"

namespace murmelo {

/// Writes "<name>.json": the result as pretty-printed JSON, the keys of every object in field order.
class WriteJSON : public ResultWriting {
public:
    explicit WriteJSON(std::string outputDir) : outputDir_(std::move(outputDir)) {}

    const std::string &outputDir() const override { return outputDir_; }
    Outcome write(const TranscriptionResult &result, const std::string &fileName,
                  const std::optional<nlohmann::json> &options = std::nullopt) override;

private:
    std::string outputDir_;
};

} // namespace murmelo
