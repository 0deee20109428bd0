#pragma once

#include "GateWaiting.h"

#include "QuillonDesk/Speech/AudioExportService.h"

#include <atomic>

namespace quillon::tests {

/// The real audio export service, whose exports of original audio wait, once they hold the service
/// and before they write, while `released` is unset: until it is set, or until the export is
/// stopped, which a cancel does there as it does to a real export.
class HeldAudioExportService : public AudioExportService {
public:
    using AudioExportService::AudioExportService;
    std::atomic<bool> released = true;

protected:
    void writeOriginalAudio(const platform::media::AudioComposition &composition, const std::filesystem::path &destination,
                            std::stop_token stop,
                            const std::function<void(std::shared_ptr<platform::media::AssetExporter>)> &onExporter) override {
        waitForGate(released, stop);
        AudioExportService::writeOriginalAudio(composition, destination, stop, onExporter);
    }
};

} // namespace quillon::tests
