#include "platform/speech/PocketSphinxRecognitionTask.h"

#include "platform/media/AudioConverter.h"
#include "platform/media/AudioFile.h"
#include "platform/media/MediaError.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <thread>
#include <vector>

namespace platform::speech {

namespace {

constexpr media::AudioFormat recognizerFormat{double(PocketSphinxDecoder::sampleRate), 1};
/// Frames read from a file per step (at the file's rate): small enough to notice a cancel quickly.
constexpr uint32_t fileReadFrames = 8192;
/// A live preview shows the words of the utterance in progress about this often.
constexpr int64_t livePartialSamples = PocketSphinxDecoder::sampleRate / 2;

/// Converts audio of any rate and channel count to the recognizer's 16-bit mono samples, keeping
/// the resampler's state between calls for a continuous stream.
class SampleFeeder {
public:
    explicit SampleFeeder(media::AudioFormat input) : input_(input) {
        if (!(input == recognizerFormat)) converter_ = std::make_unique<media::AudioConverter>(input, recognizerFormat);
    }

    const media::AudioFormat &inputFormat() const { return input_; }

    /// Converts `frames` frames of `channels` (one pointer per channel); `last` flushes the
    /// resampler's tail. Returns the samples, valid until the next call.
    const std::vector<int16_t> &convert(const float *const *channels, uint32_t frames, bool last) {
        const float *mono = channels[0];
        uint32_t count = frames;
        if (converter_) {
            const uint32_t capacity = uint32_t(std::ceil(double(frames) * recognizerFormat.sampleRate / input_.sampleRate)) + 4096;
            if (converted_.size() < capacity) converted_.resize(capacity);
            float *out[1] = {converted_.data()};
            count = converter_->convert(channels, frames, out, capacity, last);
            mono = converted_.data();
        }
        samples_.resize(count);
        for (uint32_t i = 0; i < count; ++i) {
            samples_[i] = int16_t(std::lrint(std::clamp(mono[i], -1.0f, 1.0f) * 32767.0f));
        }
        return samples_;
    }

private:
    media::AudioFormat input_;
    std::unique_ptr<media::AudioConverter> converter_;
    std::vector<float> converted_;
    std::vector<int16_t> samples_;
};

std::vector<const float *> channelPointers(const media::AudioBuffer &buffer) {
    std::vector<const float *> pointers(size_t(buffer.format().channelCount));
    for (int c = 0; c < buffer.format().channelCount; ++c) pointers[size_t(c)] = buffer.channel(c);
    return pointers;
}

} // namespace

PocketSphinxRecognitionTask::PocketSphinxRecognitionTask(PocketSphinxModel model, std::shared_ptr<SpeechRecognitionRequest> request,
                                                         SpeechRecognitionResultHandler handler)
    : model_(std::move(model)), request_(std::move(request)), handler_(std::move(handler)) {}

PocketSphinxRecognitionTask::~PocketSphinxRecognitionTask() = default;

void PocketSphinxRecognitionTask::start() {
    state_ = State::running;
    // The thread keeps the task alive until it has delivered its end, so that dropping a task
    // never waits for the decoder (which may still be loading its models).
    std::thread([self = shared_from_this()] { self->run(); }).detach();
}

void PocketSphinxRecognitionTask::finish() {
    if (!moveTo(State::finishing)) return;
    finishing_ = true;
    if (auto *buffers = dynamic_cast<SpeechAudioBufferRecognitionRequest *>(request_.get())) buffers->wake();
}

void PocketSphinxRecognitionTask::cancel() {
    if (!moveTo(State::canceling)) return;
    cancelled_ = true;
    if (auto *buffers = dynamic_cast<SpeechAudioBufferRecognitionRequest *>(request_.get())) buffers->wake();
}

bool PocketSphinxRecognitionTask::moveTo(State next) {
    State current = state_.load();
    while (current != State::completed && current != State::canceling) {
        if (state_.compare_exchange_weak(current, next)) return true;
    }
    return next == State::canceling && current == State::canceling;
}

void PocketSphinxRecognitionTask::waitUntilCompleted() {
    std::unique_lock guard(lock_);
    completedChanged_.wait(guard, [&] { return completed_; });
}

void PocketSphinxRecognitionTask::complete(const SpeechRecognitionResult *result, const SpeechRecognitionError *error) {
    state_ = State::completed;
    if (handler_) handler_(result, error);
    {
        std::lock_guard guard(lock_);
        completed_ = true;
    }
    completedChanged_.notify_all();
}

void PocketSphinxRecognitionTask::reportPartial(const std::vector<SpeechTranscriptionSegment> &words) {
    if (!request_->shouldReportPartialResults || cancelled_.load() || !handler_) return;
    SpeechRecognitionResult result{{words}, false};
    handler_(&result, nullptr);
}

void PocketSphinxRecognitionTask::run() {
    const auto cancelledError = SpeechRecognitionError(SpeechRecognitionError::Kind::cancelled, "Speech recognition was cancelled.");
    try {
        std::optional<SpeechRecognitionResult> final;
        {
            std::optional<PocketSphinxDecoder> decoder;
            if (auto *request = dynamic_cast<SpeechURLRecognitionRequest *>(request_.get())) {
                // The file first: an unreadable one fails before the models are loaded.
                media::AudioFile file(request->url());
                decoder.emplace(model_);
                recognizeFile(*decoder, file);
            } else if (auto *buffers = dynamic_cast<SpeechAudioBufferRecognitionRequest *>(request_.get())) {
                decoder.emplace(model_);
                recognizeBuffers(*decoder, *buffers);
            } else {
                throw SpeechRecognitionError(SpeechRecognitionError::Kind::recognitionFailed, "The recognition request is not supported.");
            }
            if (!cancelled_.load()) {
                decoder->endAudio();
                final = SpeechRecognitionResult{{decoder->words()}, true};
            }
        }
        // The decoder and its models are gone before the end is delivered, so that whoever waits
        // for the end (and then gives free memory back to the system) finds their memory freed.
        if (!final) {
            complete(nullptr, &cancelledError);
            return;
        }
        complete(&*final, nullptr);
    } catch (const SpeechRecognitionError &error) {
        complete(nullptr, cancelled_.load() ? &cancelledError : &error);
    } catch (const media::MediaError &error) {
        const SpeechRecognitionError failure(SpeechRecognitionError::Kind::audioUnreadable, error.what());
        complete(nullptr, cancelled_.load() ? &cancelledError : &failure);
    } catch (const std::exception &error) {
        const SpeechRecognitionError failure(SpeechRecognitionError::Kind::recognitionFailed, error.what());
        complete(nullptr, cancelled_.load() ? &cancelledError : &failure);
    }
}

void PocketSphinxRecognitionTask::recognizeFile(PocketSphinxDecoder &decoder, media::AudioFile &file) {
    const media::AudioFormat format = file.processingFormat();
    SampleFeeder feeder(format);
    media::AudioBuffer buffer(format, fileReadFrames);
    std::vector<const float *> channels = channelPointers(buffer);
    while (!shouldStop()) {
        const uint32_t frames = file.read(buffer, fileReadFrames);
        const bool last = frames < fileReadFrames;
        const auto &samples = feeder.convert(channels.data(), frames, last);
        if (decoder.process(samples.data(), samples.size())) reportPartial(decoder.words());
        if (last) break;
    }
}

void PocketSphinxRecognitionTask::recognizeBuffers(PocketSphinxDecoder &decoder, SpeechAudioBufferRecognitionRequest &request) {
    std::unique_ptr<SampleFeeder> feeder;
    int64_t lastPartial = 0;
    while (!shouldStop()) {
        auto buffer = request.takeBuffer(std::chrono::milliseconds(200));
        if (!buffer) {
            if (request.isDrained()) break;
            continue;
        }
        if (!feeder || !(feeder->inputFormat() == buffer->format())) {
            feeder = std::make_unique<SampleFeeder>(buffer->format());
        }
        const auto channels = channelPointers(*buffer);
        const auto &samples = feeder->convert(channels.data(), buffer->frameLength(), false);
        if (decoder.process(samples.data(), samples.size())) {
            reportPartial(decoder.words());
            lastPartial = decoder.samplesProcessed();
        } else if (decoder.samplesProcessed() - lastPartial >= livePartialSamples) {
            // A long utterance would otherwise show nothing until its end.
            reportPartial(decoder.wordsWithPartial());
            lastPartial = decoder.samplesProcessed();
        }
    }
}

} // namespace platform::speech
