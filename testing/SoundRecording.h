#pragma once

#include "testing/TemporaryDirectory.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

namespace platform::process {
class ChildProcess;
}

namespace testsupport {

class SoundServer;

/// What a SoundServer's null output plays, recorded from the moment the recording is made:
/// `parec` (from `pulseaudio-utils`, which `scripts/setup` installs) on the output's monitor, as
/// mono samples at `sampleRate`. Silence is recorded too, so a sample's index tells when it
/// sounded.
class SoundRecording {
public:
    static constexpr int sampleRate = 48000;

    /// Starts recording `server`'s output and waits until samples arrive. Throws
    /// std::runtime_error, with the recorder's own report, when they do not.
    explicit SoundRecording(const SoundServer &server);
    /// Ends the recorder.
    ~SoundRecording();
    SoundRecording(const SoundRecording &) = delete;
    SoundRecording &operator=(const SoundRecording &) = delete;

    /// Everything recorded so far, in [-1, 1].
    std::vector<float> samples() const;
    /// Whether the last `seconds` recorded are silent (nothing playing).
    bool endsInSilence(double seconds) const;
    /// The index of the first sample at or after `from` where sound starts in `samples`, none
    /// while it stays silent.
    static std::optional<std::size_t> soundStart(const std::vector<float> &samples, std::size_t from);

private:
    TemporaryDirectory folder_;
    std::unique_ptr<platform::process::ChildProcess> recorder_;
};

} // namespace testsupport
