#include "platform/media/AssetExporter.h"

#include <stdexcept>

namespace platform::media {

AssetExporter::AssetExporter(AudioComposition composition) : composition_(std::move(composition)) {}

AssetExporter::Status AssetExporter::run(const std::filesystem::path &, std::stop_token, const std::function<void(double)> &) {
    throw std::logic_error("M4A export is not built yet");
}

void AssetExporter::cancel() { cancelled_ = true; }

AssetExporter::Status AssetExporter::status() const {
    std::lock_guard lock(mutex_);
    return status_;
}

std::string AssetExporter::errorText() const {
    std::lock_guard lock(mutex_);
    return error_;
}

bool AssetExporter::isSupportedSampleRate(int) { return false; }

void AssetExporter::finish(Status status, std::string error) {
    std::lock_guard lock(mutex_);
    status_ = status;
    error_ = std::move(error);
}

} // namespace platform::media
