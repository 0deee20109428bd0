/*
 * Records a SoundServer's null output into a raw file by running parec on the output's monitor,
 * and reads that file back as float samples. The constructor returns only after the first bytes
 * arrive. samples() rereads the whole file on each call, and endsInSilence() and soundStart()
 * judge those samples against one silence threshold.
 */
#include "testing/SoundRecording.h"

#include "testing/ChildStartup.h"
#include "testing/FileContents.h"
#include "testing/SoundServer.h"

#include "platform/process/ChildEnvironment.h"
#include "platform/process/ChildProcess.h"

#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace testsupport {

namespace {

/// Anything quieter than this counts as silence: the null output's own silence is exact zeros.
constexpr float silenceLevel = 0.01f;

std::filesystem::path samplesFile(const TemporaryDirectory &folder) { return folder / "recording.raw"; }

} // namespace

SoundRecording::SoundRecording(const SoundServer &server) : folder_("quillon-recording") {
    using platform::process::ChildProcess;
    ChildProcess::Launch launch;
    launch.executable = "parec";
    // A short latency: what plays reaches the file within a few hundredths of a second.
    launch.arguments = {"--device=null.monitor", "--format=s16le", "--rate=" + std::to_string(sampleRate),
                        "--channels=1", "--raw", "--latency-msec=20"};
    // PULSE_SERVER points parec at the given private server, and HOME lies inside the recording's
    // own folder.
    launch.environment = {{"PATH", platform::process::ChildEnvironment::fixedPath},
                          {"HOME", folder_.path().string()},
                          {"PULSE_SERVER", server.address()}};
    launch.standardOutput = samplesFile(folder_);
    launch.standardError = folder_ / "recorder.log";
    recorder_ = std::make_unique<ChildProcess>(launch);
    // Readiness means the output file is no longer empty, that is, parec has begun writing
    // samples.
    ChildStartup::startUntilReady(
        *recorder_, [&] { return std::filesystem::file_size(samplesFile(folder_)) > 0; }, folder_ / "recorder.log",
        "sound recorder");
}

SoundRecording::~SoundRecording() {
    // Runs before the members are destroyed, so the recorder ends before folder_ removes its file.
    if (recorder_)
        recorder_->terminate();
}

std::vector<float> SoundRecording::samples() const {
    const std::string bytes = readFile(samplesFile(folder_));
    // Each sample takes two bytes, so a trailing odd byte from a write still in progress is
    // dropped.
    std::vector<float> samples(bytes.size() / 2);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const auto low = uint16_t(uint8_t(bytes[2 * i]));
        const auto high = uint16_t(uint8_t(bytes[2 * i + 1]));
        // Little-endian s16: bytes 0x00 0x80 give -32768, which is -1.0; bytes 0xFF 0x7F give
        // 32767, about 0.99997.
        samples[i] = float(int16_t(uint16_t(low | (high << 8)))) / 32768.0f;
    }
    return samples;
}

bool SoundRecording::endsInSilence(double seconds) const {
    const std::vector<float> recorded = samples();
    // Fractional samples are cut off, so 0.5 s at 48000 Hz checks the last 24000 samples; a
    // recording shorter than that never counts as silent.
    const auto count = std::size_t(seconds * sampleRate);
    if (recorded.size() < count)
        return false;
    for (std::size_t i = recorded.size() - count; i < recorded.size(); ++i)
        if (std::abs(recorded[i]) >= silenceLevel)
            return false;
    return true;
}

std::optional<std::size_t> SoundRecording::soundStart(const std::vector<float> &samples, std::size_t from) {
    for (std::size_t i = from; i < samples.size(); ++i)
        if (std::abs(samples[i]) >= silenceLevel)
            return i;
    return std::nullopt;
}

} // namespace testsupport
