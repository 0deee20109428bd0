// File loading and resampling of the audio stage.
#include "Murmelo/Audio/AudioProcessor.h"

#include "Murmelo/Audio/NumberText.h"
#include "Murmelo/Engine/WhisperError.h"
#include "VentrixCore/Core/BlockingQueue.h"
#include "VentrixCore/Core/ConcurrentJobs.h"
#include "VentrixCore/Core/Logging.h"
#include "platform/media/MediaError.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <future>
#include <limits>
#include <thread>

#include <sys/mman.h>

namespace murmelo {

using platform::media::AudioBuffer;
using platform::media::AudioConverter;
using platform::media::AudioFile;
using platform::media::AudioFormat;
using ventrix::Logging;

namespace {

constexpr double targetRate = 16000.0;

AudioFile openFile(const std::string &path) {
    AudioProcessor::requireAudioFile(path, "Resource path does not exist ");
    try {
        return AudioFile(path);
    } catch (const platform::media::MediaError &error) {
        throw WhisperError::loadAudioFailed(std::string("Failed to open audio file: ") + error.what());
    }
}

uint32_t clampFrames(int64_t frames) { return uint32_t(std::clamp<int64_t>(frames, 0, std::numeric_limits<uint32_t>::max())); }

/// The largest absolute value, in eight independent lanes that the compiler keeps in vector registers.
float largestMagnitude(const float *samples, uint32_t count) {
    float lanes[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    uint32_t i = 0;
    for (; i + 8 <= count; i += 8) {
        for (int k = 0; k < 8; ++k) {
            const float magnitude = std::fabs(samples[i + k]);
            lanes[k] = lanes[k] > magnitude ? lanes[k] : magnitude;
        }
    }
    float largest = 0;
    for (float lane : lanes) largest = std::max(largest, lane);
    for (; i < count; ++i) largest = std::max(largest, std::fabs(samples[i]));
    return largest;
}

} // namespace

void AudioProcessor::requireAudioFile(const std::string &path, std::string_view missingText) {
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    if (std::filesystem::is_regular_file(status)) return;
    if (std::filesystem::is_directory(status)) {
        throw WhisperError::loadAudioFailed("The audio path is a folder, not an audio file: " + path);
    }
    if (std::filesystem::exists(status))
        throw WhisperError::loadAudioFailed("The audio path is not a regular file: " + path);
    throw WhisperError::loadAudioFailed(std::string(missingText) + path);
}

bool AudioProcessor::hasNonFiniteSamples(std::span<const float> samples) {
    // Infinities and NaNs are the values whose exponent bits are all set. The flags of a block are
    // gathered without a branch, so the scan runs in vector registers and stops at the first
    // block that holds one.
    constexpr uint32_t exponent = 0x7F800000u;
    constexpr size_t block = 4096;
    for (size_t begin = 0; begin < samples.size(); begin += block) {
        const size_t end = std::min(samples.size(), begin + block);
        uint32_t found = 0;
        for (size_t i = begin; i < end; ++i) {
            uint32_t bits;
            std::memcpy(&bits, &samples[i], sizeof bits);
            found |= uint32_t((bits & exponent) == exponent);
        }
        if (found) return true;
    }
    return false;
}

size_t AudioProcessor::zeroNonFiniteSamples(std::span<float> samples) {
    if (!hasNonFiniteSamples(samples)) return 0;
    size_t replaced = 0;
    for (float &sample : samples) {
        if (!std::isfinite(sample)) {
            sample = 0.0f;
            ++replaced;
        }
    }
    return replaced;
}

AudioBuffer AudioProcessor::loadAudio(const std::string &path, const ChannelMode &channelMode, std::optional<double> startTime,
                                      std::optional<double> endTime, std::optional<uint32_t> readSize) {
    AudioFile file = openFile(path);
    return loadAudio(file, channelMode, startTime, endTime, readSize);
}

AudioBuffer AudioProcessor::readFrames(AudioFile &file, uint32_t frames) {
    AudioBuffer buffer;
    try {
        buffer = AudioBuffer(file.processingFormat(), frames);
    } catch (const std::exception &) {
        throw WhisperError::loadAudioFailed("Unable to create audio buffer");
    }
    file.read(buffer, frames);
    // The file may hand out fewer frames per read than asked: keep reading behind them.
    while (buffer.frameLength() < frames) {
        AudioBuffer more(file.processingFormat(), frames - buffer.frameLength());
        if (file.read(more, more.frameCapacity()) == 0) break;
        buffer.appendContents(more, 0, more.frameLength());
    }
    return buffer;
}

namespace {

/// Which channels make the mono signal, and whether the mix is brought back to the level of its
/// loudest channel.
struct ChannelPlan {
    std::vector<int> channels;
    bool rescale = false;
    bool noValidChannel = false;
};

ChannelPlan planChannels(int channelCount, const AudioInputOptions::ChannelMode &channelMode) {
    ChannelPlan plan;
    if (channelCount <= 1) {
        plan.channels = {0};
        return plan;
    }
    if (const auto *specific = std::get_if<AudioInputOptions::SpecificChannel>(&channelMode)) {
        plan.channels = {specific->index >= 0 && specific->index < channelCount ? int(specific->index) : 0};
        return plan;
    }
    const auto &list = std::get<AudioInputOptions::SumChannels>(channelMode).channels;
    if (!list || list->empty()) {
        for (int c = 0; c < channelCount; ++c) plan.channels.push_back(c);
    } else {
        for (int64_t c : *list) {
            if (c >= 0 && c < channelCount) plan.channels.push_back(int(c));
        }
        if (plan.channels.empty()) {
            plan.channels = {0};
            plan.noValidChannel = true;
            return plan;
        }
    }
    plan.rescale = true;
    return plan;
}

/// The frames a converter gives for `frames` input frames: exact when whole, otherwise rounded
/// to the nearest (ties to even), at least 1.
uint32_t convertedCapacity(double outputRate, double inputRate, uint32_t frames) {
    const double exact = outputRate * double(frames) / inputRate;
    if (std::floor(exact) == exact) return clampFrames(int64_t(exact));
    return clampFrames(int64_t(std::max(1.0, std::nearbyint(exact))));
}

} // namespace

namespace {

/// One block of decoded frames on its way from the reading thread to the converting one.
struct DecodedBlock {
    int slot = -1;          // which pooled buffer holds the frames (-1: none)
    uint32_t frames = 0;
    bool pieceStart = false; // first block of a piece of `readSize` frames
    int64_t piecePosition = 0;
    uint32_t pieceFrames = 0;
    bool pieceEnd = false;   // the piece is complete after this block
    bool end = false;        // nothing follows
    std::exception_ptr error;
};

/// Mixes and converts `count` frames from the file's position to mono at `rate`, writing at most
/// `capacity` samples to `out`. Nothing (after an error line) when a read or conversion fails.
///
/// Each piece of `readSize` frames is mixed and converted on its own (the converter starts afresh
/// per piece), exactly as if the piece were read whole, mixed and resampled. The piece streams
/// through small blocks instead, so that nothing larger than a block is copied around, and a
/// second thread decodes the next blocks while this one converts: the two halves of the work
/// overlap. The mix's level correction is one factor per piece, applied to the piece's output at
/// its end (resampling is linear, so scaling before or after gives the same samples).
std::optional<uint32_t> resampleInto(AudioFile &file, double rate, const AudioInputOptions::ChannelMode &channelMode, int64_t count,
                                     uint32_t readSize, float *out, uint32_t capacity) {
    const AudioFormat stored = file.fileFormat();
    const double sourceRate = stored.sampleRate;
    const int64_t endPosition = std::min(file.position() + count, file.length());
    std::optional<AudioConverter> converter;
    try {
        converter.emplace(AudioFormat{sourceRate, 1}, AudioFormat{rate, 1});
    } catch (const std::exception &) {
        Logging::error("Failed to create audio converter");
        return std::nullopt;
    }
    const ChannelPlan plan = planChannels(stored.channelCount, channelMode);
    constexpr uint32_t blockFrames = 8192;
    constexpr int poolSize = 6;
    std::vector<AudioBuffer> pool;
    for (int i = 0; i < poolSize; ++i) pool.emplace_back(file.processingFormat(), blockFrames);
    ventrix::BlockingQueue<int> freeSlots;
    for (int i = 0; i < poolSize; ++i) freeSlots.push(i);
    ventrix::BlockingQueue<DecodedBlock> decoded;

    std::jthread reader([&] {
        try {
            while (file.position() < endPosition) {
                const int64_t position = file.position();
                const uint32_t pieceFrames = uint32_t(std::min<int64_t>(endPosition - position, readSize));
                uint32_t consumed = 0;
                bool first = true;
                while (consumed < pieceFrames) {
                    auto slot = freeSlots.pop();
                    if (!slot) return; // the converting side gave up
                    const uint32_t got = file.read(pool[size_t(*slot)], std::min(blockFrames, pieceFrames - consumed));
                    consumed += got;
                    DecodedBlock block{*slot, got, first, position, pieceFrames, got == 0 || consumed >= pieceFrames, false, nullptr};
                    first = false;
                    if (got == 0) {
                        freeSlots.push(*slot);
                        block.slot = -1;
                        if (block.pieceStart) break; // nothing of this piece: just the end
                    }
                    decoded.push(block);
                    if (got == 0) break;
                }
                if (consumed < pieceFrames) break; // the track ended early: keep what was read
            }
            decoded.push(DecodedBlock{-1, 0, false, 0, 0, false, true, nullptr});
        } catch (...) {
            decoded.push(DecodedBlock{-1, 0, false, 0, 0, false, true, std::current_exception()});
        }
    });
    // However this side ends, the reader must not wait for a slot forever.
    struct StopReader {
        ventrix::BlockingQueue<int> &slots;
        ~StopReader() { slots.close(); }
    } stopReader{freeSlots};

    std::vector<float> mono(blockFrames);
    uint32_t written = 0;
    uint32_t pieceStart = 0;
    uint32_t pieceLimit = 0;
    uint32_t pieceWritten = 0;
    float channelPeak = 0;
    float mixPeak = 0;
    auto fail = [&](const std::string &reason) -> std::optional<uint32_t> {
        Logging::error("Failed to resample buffer: " + reason);
        Logging::error("Failed to resample audio chunk");
        return std::nullopt;
    };
    while (auto block = decoded.pop()) {
        if (block->error) {
            try {
                std::rethrow_exception(block->error);
            } catch (const std::exception &error) {
                Logging::error(std::string("Error reading audio file: ") + error.what());
            } catch (...) {
                Logging::error("Error reading audio file: unknown error");
            }
            return std::nullopt;
        }
        if (block->end) break;
        if (block->pieceStart) {
            Logging::debug(fmt::format("Resampling {:.2f}s - {:.2f}s", double(block->piecePosition) / sourceRate,
                                       double(block->piecePosition + block->pieceFrames) / sourceRate));
            if (plan.noValidChannel) Logging::debug("No valid channel indices provided, defaulting to first channel");
            pieceStart = written;
            pieceLimit = std::min(capacity - written, convertedCapacity(rate, sourceRate, block->pieceFrames));
            pieceWritten = 0;
            channelPeak = 0;
            mixPeak = 0;
        }
        if (block->slot >= 0) {
            AudioBuffer &frames = pool[size_t(block->slot)];
            const uint32_t got = block->frames;
            // Before the mix and the converter, which would spread a bad sample over its neighbours.
            for (int channel : plan.channels)
                AudioProcessor::zeroNonFiniteSamples(std::span<float>(frames.channel(channel), got));
            const float *source = frames.channel(plan.channels[0]);
            std::memcpy(mono.data(), source, sizeof(float) * got);
            if (plan.rescale) {
                for (int channel : plan.channels) channelPeak = std::max(channelPeak, largestMagnitude(frames.channel(channel), got));
                for (size_t k = 1; k < plan.channels.size(); ++k) {
                    const float *in = frames.channel(plan.channels[k]);
                    for (uint32_t i = 0; i < got; ++i) mono[i] += in[i];
                }
                mixPeak = std::max(mixPeak, largestMagnitude(mono.data(), got));
            }
            freeSlots.push(block->slot);
            const float *input = mono.data();
            float *target = out + written;
            try {
                const uint32_t produced = converter->convert(&input, got, &target, pieceLimit - pieceWritten, false);
                pieceWritten += produced;
                written += produced;
            } catch (const std::exception &error) {
                return fail(error.what());
            }
        }
        if (block->pieceEnd) {
            try {
                float *target = out + written;
                written += converter->convert(nullptr, 0, &target, pieceLimit - pieceWritten, true);
            } catch (const std::exception &error) {
                return fail(error.what());
            }
            if (plan.rescale) {
                const float scale = channelPeak / std::max(mixPeak, 0.0001f);
                for (uint32_t i = pieceStart; i < written; ++i) out[i] *= scale;
            }
        }
    }
    return written;
}

/// The frames a time range covers: both ends truncated the same way (so that ranges that meet
/// read every frame once), clamped to the file; a start after the end gives no frames.
struct FrameRange {
    int64_t start = 0;
    uint32_t count = 0;
};

FrameRange frameRange(const AudioFile &file, std::optional<double> startTime, std::optional<double> endTime) {
    const double rate = file.fileFormat().sampleRate;
    const int64_t length = file.length();
    const double startSeconds = startTime.value_or(0.0);
    const int64_t start = std::isfinite(startSeconds) ? int64_t(std::clamp(startSeconds * rate, 0.0, double(length))) : 0;
    int64_t end = length;
    if (endTime) {
        const double scaled = *endTime * rate;
        end = std::isnan(scaled) ? length : int64_t(std::clamp(scaled, 0.0, double(length)));
    }
    return {start, clampFrames(std::max<int64_t>(0, end - start))};
}

/// Maps the pages of a fresh allocation in large batches (the contents stay as they are).
void prefaultPages(void *data, size_t bytes) {
#ifdef MADV_POPULATE_WRITE
    constexpr uintptr_t page = 4096;
    constexpr size_t batch = size_t(16) << 20;
    uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + page - 1) & ~(page - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + bytes) & ~(page - 1);
    while (begin < end) {
        const size_t length = std::min<size_t>(batch, end - begin);
        if (madvise(reinterpret_cast<void *>(begin), length, MADV_POPULATE_WRITE) != 0) return; // older kernels: faults as usual
        begin += length;
    }
#else
    (void)data;
    (void)bytes;
#endif
}

bool isDirect(const AudioFile &file) { return file.fileFormat().sampleRate == targetRate && file.fileFormat().channelCount == 1; }

uint32_t outputCapacity(const AudioFile &file, uint32_t frames) {
    return isDirect(file) ? frames : clampFrames(int64_t(double(frames) / file.fileFormat().sampleRate * targetRate));
}

/// Loads a frame range into `out` (room for `outputCapacity` samples); returns the samples written.
uint32_t loadInto(AudioFile &file, const AudioInputOptions::ChannelMode &channelMode, const FrameRange &range,
                  std::optional<uint32_t> readSize, float *out) {
    file.setPosition(range.start);
    if (isDirect(file)) {
        try {
            constexpr uint32_t blockFrames = 65536;
            AudioBuffer block(file.processingFormat(), blockFrames);
            uint32_t got = 0;
            while (got < range.count) {
                const uint32_t n = file.read(block, std::min(blockFrames, range.count - got));
                if (n == 0) break;
                std::memcpy(out + got, block.channel(0), sizeof(float) * n);
                AudioProcessor::zeroNonFiniteSamples(std::span<float>(out + got, n));
                got += n;
            }
            return got;
        } catch (const std::exception &error) {
            throw WhisperError::loadAudioFailed(std::string("Failed to read audio file: ") + error.what());
        }
    }
    Logging::debug(fmt::format("Resampling {:.2f} seconds of audio", double(range.count) / file.fileFormat().sampleRate));
    const auto written = resampleInto(file, targetRate, channelMode, range.count, readSize.value_or(AudioProcessor::defaultReadSize), out,
                                      outputCapacity(file, range.count));
    if (!written) throw WhisperError::loadAudioFailed("Failed to process audio buffer");
    return *written;
}

void logLoadDetails(const AudioFile &file, uint32_t frames) {
    if (!Logging::shouldLog(Logging::LogLevel::debug)) return;
    const double rate = file.fileFormat().sampleRate;
    Logging::debug(fmt::format("Audio source details - Sample Rate: {} Hz, Channel Count: {}, Frame Length: {}, Duration: {}s",
                               doubleText(rate), file.fileFormat().channelCount, file.length(), doubleText(double(file.length()) / rate)));
    Logging::debug(fmt::format("Audio buffer details - Sample Rate: {} Hz, Channel Count: {}, Frame Length: {}, Duration: {}s",
                               doubleText(targetRate), 1, frames, doubleText(double(frames) / targetRate)));
    Logging::logMemoryUsage("After loadAudio function");
}

} // namespace

AudioBuffer AudioProcessor::loadAudio(AudioFile &file, const ChannelMode &channelMode, std::optional<double> startTime,
                                      std::optional<double> endTime, std::optional<uint32_t> readSize) {
    const FrameRange range = frameRange(file, startTime, endTime);
    AudioBuffer result({targetRate, 1}, outputCapacity(file, range.count));
    result.setFrameLength(loadInto(file, channelMode, range, readSize, result.channel(0)));
    logLoadDetails(file, result.frameLength());
    return result;
}

std::optional<AudioBuffer> AudioProcessor::resampleAudio(AudioFile &file, double rate, int channels, const ChannelMode &channelMode,
                                                         std::optional<uint32_t> frameCount, uint32_t readSize) {
    const int64_t count = frameCount ? int64_t(*frameCount) : file.length();
    const AudioFormat outputFormat{rate, channels};
    if (!outputFormat.isValid() || channels != 1 || readSize == 0) {
        Logging::error("Failed to create output audio format");
        return std::nullopt;
    }
    Logging::debug(fmt::format("Resampling {:.2f} seconds of audio", double(count) / file.fileFormat().sampleRate));
    AudioBuffer output;
    try {
        output = AudioBuffer(outputFormat, clampFrames(int64_t(double(count) / file.fileFormat().sampleRate * rate)));
    } catch (const std::exception &) {
        Logging::error("Failed to create output buffer");
        return std::nullopt;
    }
    const auto written = resampleInto(file, rate, channelMode, count, readSize, output.channel(0), output.frameCapacity());
    if (!written) return std::nullopt;
    output.setFrameLength(*written);
    return output;
}

std::optional<AudioBuffer> AudioProcessor::convertToMono(const AudioBuffer &buffer, const ChannelMode &channelMode) {
    const int channels = buffer.format().channelCount;
    const uint32_t frames = buffer.frameLength();
    if (channels <= 1) return buffer;
    AudioBuffer mono;
    try {
        mono = AudioBuffer({buffer.format().sampleRate, 1}, buffer.frameCapacity());
    } catch (const std::exception &) {
        Logging::error("Failed to create mono buffer.");
        return std::nullopt;
    }
    mono.setFrameLength(frames);
    float *out = mono.channel(0);

    if (const auto *specific = std::get_if<AudioInputOptions::SpecificChannel>(&channelMode)) {
        const int64_t index = specific->index >= 0 && specific->index < channels ? specific->index : 0;
        std::memcpy(out, buffer.channel(int(index)), sizeof(float) * frames);
        return mono;
    }
    const auto &list = std::get<AudioInputOptions::SumChannels>(channelMode).channels;
    std::vector<int> chosen;
    if (!list || list->empty()) {
        for (int c = 0; c < channels; ++c) chosen.push_back(c);
    } else {
        for (int64_t c : *list) {
            if (c >= 0 && c < channels) chosen.push_back(int(c));
        }
        if (chosen.empty()) {
            std::memcpy(out, buffer.channel(0), sizeof(float) * frames);
            Logging::debug("No valid channel indices provided, defaulting to first channel");
            return mono;
        }
    }
    float peak = 0;
    for (int c : chosen) peak = std::max(peak, largestMagnitude(buffer.channel(c), frames));
    std::memcpy(out, buffer.channel(chosen[0]), sizeof(float) * frames);
    for (size_t k = 1; k < chosen.size(); ++k) {
        const float *in = buffer.channel(chosen[k]);
        for (uint32_t i = 0; i < frames; ++i) out[i] += in[i];
    }
    // Bring the mix back to the loudness of its loudest channel.
    const float scale = peak / std::max(largestMagnitude(out, frames), 0.0001f);
    for (uint32_t i = 0; i < frames; ++i) out[i] *= scale;
    return mono;
}

std::optional<AudioBuffer> AudioProcessor::resampleAudio(const AudioBuffer &buffer, double rate, int channels) {
    const AudioFormat outputFormat{rate, channels};
    if (!outputFormat.isValid()) {
        Logging::error("Failed to create output audio format");
        return std::nullopt;
    }
    std::optional<AudioConverter> converter;
    try {
        converter.emplace(buffer.format(), outputFormat);
    } catch (const std::exception &) {
        Logging::error("Failed to create audio converter");
        return std::nullopt;
    }
    try {
        return resampleBuffer(buffer, *converter);
    } catch (const std::exception &error) {
        Logging::error(std::string("Failed to resample buffer: ") + error.what());
        return std::nullopt;
    }
}

AudioBuffer AudioProcessor::resampleBuffer(const AudioBuffer &buffer, AudioConverter &converter) {
    const double exact = converter.outputFormat().sampleRate * double(buffer.frameLength()) / converter.inputFormat().sampleRate;
    double capacity = exact;
    if (std::floor(exact) != exact) {
        capacity = std::max(1.0, std::nearbyint(exact)); // ties to even under the default rounding mode
        Logging::debug(fmt::format("Rounding buffer frame capacity from {} to {} to better fit new sample rate", doubleText(exact),
                                   doubleText(capacity)));
    }
    AudioBuffer converted;
    try {
        converted = AudioBuffer(converter.outputFormat(), clampFrames(int64_t(capacity)));
    } catch (const std::exception &) {
        throw WhisperError::audioProcessingFailed("Failed to create converted buffer");
    }
    try {
        converter.convert(buffer, converted, true);
    } catch (const platform::media::MediaError &error) {
        throw WhisperError::audioProcessingFailed(std::string("Error converting audio: ") + error.what());
    }
    return converted;
}

bool AudioProcessor::appendContents(AudioBuffer &destination, const AudioBuffer &source, int64_t startFrame, uint32_t count) {
    if (!(destination.format() == source.format())) {
        Logging::debug("Format mismatch");
        return false;
    }
    if (startFrame < 0 || startFrame + int64_t(count) > int64_t(source.frameLength())) {
        Logging::error("Insufficient audio in buffer");
        return false;
    }
    if (destination.channel(0) == nullptr || source.channel(0) == nullptr) {
        Logging::error("Failed to access float channel data");
        return false;
    }
    if (uint64_t(destination.frameLength()) + count > destination.frameCapacity()) {
        Logging::debug("Insufficient space in buffer, reducing frame count to fit");
        count = destination.frameCapacity() - destination.frameLength();
    }
    return destination.appendContents(source, startFrame, count);
}

std::vector<float> AudioProcessor::convertBufferToArray(AudioBuffer &buffer, size_t blockSize) {
    std::vector<float> result;
    if (buffer.format().channelCount < 1) return result;
    const size_t frames = buffer.frameLength();
    blockSize = std::max<size_t>(1, blockSize);
    result.resize(frames);
    float *source = buffer.channel(0);
    for (size_t offset = 0; offset < frames; offset += blockSize) {
        const size_t n = std::min(blockSize, frames - offset);
        std::memcpy(result.data() + offset, source + offset, sizeof(float) * n);
        std::memset(source + offset, 0, sizeof(float) * n);
    }
    return result;
}

std::vector<float> AudioProcessor::loadAudioAsFloatArray(const std::string &path, const ChannelMode &channelMode,
                                                         std::optional<double> startTime, std::optional<double> endTime) {
    AudioFile file = openFile(path);
    const double duration = double(file.length()) / file.fileFormat().sampleRate;
    double start = startTime.value_or(0.0);
    const double end = std::min(endTime.value_or(duration), duration);
    std::vector<float> samples;
    if (!(start < end)) return samples;
    samples.reserve(size_t((end - start) * targetRate) + 16);
    // Mapping a quarter of a gigabyte page by page on first touch costs a fault per page; a
    // helper thread maps the room ahead of the writer while the first pieces decode.
    std::jthread prefault([data = samples.data(), bytes = samples.capacity() * sizeof(float)] { prefaultPages(data, bytes); });
    // Pieces of 600 seconds, each written straight behind the last one.
    while (true) {
        const double pieceEnd = std::min(start + 600.0, end);
        const FrameRange range = frameRange(file, start, pieceEnd);
        const size_t offset = samples.size();
        samples.resize(offset + outputCapacity(file, range.count));
        const uint32_t written = loadInto(file, channelMode, range, std::nullopt, samples.data() + offset);
        samples.resize(offset + written);
        logLoadDetails(file, written);
        start = pieceEnd;
        if (pieceEnd >= end) break;
    }
    return samples;
}

AudioBuffer AudioProcessor::loadAudioAsync(const std::string &path) {
    auto task = std::async(std::launch::async, [path] {
        AudioFile file = openFile(path);
        return loadAudio(file, AudioInputOptions::SumChannels{}, 0.0, std::nullopt, std::nullopt);
    });
    return task.get();
}

std::vector<AudioLoadResult> AudioProcessor::loadAudioFileTask(const std::vector<std::string> &paths, const ChannelMode &channelMode) {
    // Every file loads on its own; a failing file becomes its result and stops no other. At most
    // one file per core decodes at a time, so a long list does not start a thread per file.
    return ventrix::ConcurrentJobs::run(paths.size(), 0, [&](size_t index, std::stop_token) -> AudioLoadResult {
        try {
            return loadAudioAsFloatArray(paths[index], channelMode, 0.0);
        } catch (...) {
            return std::current_exception();
        }
    });
}

} // namespace murmelo
