#pragma once

#include "platform/media/AudioBuffer.h"

#include <memory>

namespace quillon {

/// Where a voice preview is heard: the default audio output device in the application, a recorder
/// in tests. Used on the GUI thread only.
class VoicePreviewOutput {
public:
    virtual ~VoicePreviewOutput() = default;

    /// Silences what is playing and forgets what was queued.
    virtual void stop() = 0;
    /// Queues mono float audio behind what is playing.
    virtual void play(const platform::media::AudioBuffer &buffer) = 0;

    /// The default output device through Qt Multimedia; without a device it plays nothing.
    static std::unique_ptr<VoicePreviewOutput> systemOutput();
};

} // namespace quillon
