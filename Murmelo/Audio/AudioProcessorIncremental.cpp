// Incremental loading: a long file in chunks cut at quiet points while it is being read.
#include "Murmelo/Audio/AudioProcessor.h"

#include "Murmelo/Audio/IncrementalAudioStream.h"
#include "Murmelo/Audio/VADAudioChunker.h"
#include "Murmelo/Engine/WhisperError.h"
#include "VentrixCore/Core/Cancellation.h"
#include "VentrixCore/Core/Logging.h"
#include "platform/media/MediaError.h"

#include <cmath>
#include <cstring>

namespace murmelo {

namespace {

// Holds the producer's inputs by value, so the thread keeps its own copy after the caller returns.
// maxChunkLength is a window in samples at 16 kHz, and the detector is shared with the caller.
struct ProducerSettings {
    std::string path;
    AudioInputOptions::ChannelMode channelMode;
    double chunkDurationSeconds;
    int64_t maxChunkLength;
    std::shared_ptr<const VoiceActivityDetector> detector;
};

// Reads the file in pieces of chunkDurationSeconds through loadAudio and appends them to pending.
// It then cuts pending into chunks at quiet points, queues the final ones and drops the samples
// they covered. It returns when the file is exhausted or the stream stops, and throws
// CancellationError from throwIfCancelled.
void produce(const ProducerSettings &settings, ventrix::BlockingQueue<IncrementalFileChunk> &queue,
             const std::shared_ptr<IncrementalLoadController> &controller, std::stop_token stop) {
    platform::media::AudioFile file = [&] {
        try {
            return platform::media::AudioFile(settings.path);
        } catch (const platform::media::MediaError &error) {
            throw WhisperError::loadAudioFailed(std::string("Failed to open audio file: ") + error.what());
        }
    }();
    const double duration = double(file.length()) / file.fileFormat().sampleRate;
    const VADAudioChunker chunker(16000, settings.detector);
    std::vector<float> pending;
    int64_t pendingOffset = 0;
    double loadedUntil = 0;
    ventrix::throwIfCancelled(stop);

    bool needMore = false;
    while (true) {
        // Example: with a 480000-sample window and 10 s pieces (160000 samples each), three pieces
        // give exactly 480000, which still passes the <= test, so a fourth is read and pending
        // holds 640000.
        while ((pending.size() <= size_t(settings.maxChunkLength) || needMore) && loadedUntil < duration) {
            needMore = false;
            const double pieceEnd = std::min(loadedUntil + settings.chunkDurationSeconds, duration);
            // Each piece comes back as 16 kHz mono, so pending samples and chunk offsets share one
            // sample rate.
            auto piece = AudioProcessor::loadAudio(file, settings.channelMode, loadedUntil, pieceEnd);
            const size_t offset = pending.size();
            pending.resize(offset + piece.frameLength());
            std::memcpy(pending.data() + offset, piece.channel(0), sizeof(float) * piece.frameLength());
            loadedUntil = pieceEnd;
            ventrix::throwIfCancelled(stop);
        }
        if (pending.empty()) return;

        // Chunk offsets are relative to pending; adding pendingOffset turns them into positions
        // from the start of the file's audio.
        const auto chunks = chunker.makeAudioChunks(pending, settings.maxChunkLength, nullptr);
        const bool moreToRead = loadedUntil < duration;
        size_t finalCount = chunks.size();
        if (moreToRead) {
            // Only chunks with a whole window of audio behind their start are final; the rest are cut
            // again with what is read next.
            finalCount = 0;
            // Example: with 640000 pending samples and a 480000 window, only chunks starting at or
            // before sample 160000 count as final.
            while (finalCount < chunks.size() &&
                   chunks[finalCount].seekOffsetIndex + settings.maxChunkLength <= int64_t(pending.size())) {
                ++finalCount;
            }
        }
        // With the file fully read, an empty result means nothing is left to send.
        if (finalCount == 0) {
            if (!moreToRead) return;
            ventrix::throwIfCancelled(stop);
            needMore = true; // grow the pending samples even past one window, or this would spin
            continue;
        }
        int64_t consumed = 0;
        for (size_t i = 0; i < finalCount; ++i) {
            ventrix::throwIfCancelled(stop);
            // A slot is taken only for a chunk that is then queued; every other way out gives it back.
            if (!controller->requestChunkSlot()) return; // the stream was cancelled meanwhile
            // A weak pointer lets the release callback outlive the controller without keeping it
            // alive; the release is skipped once the controller is gone.
            std::weak_ptr<IncrementalLoadController> slots = controller;
            const bool queued =
                !stop.stop_requested() &&
                queue.push(IncrementalFileChunk{
                    AudioChunk{pendingOffset + chunks[i].seekOffsetIndex, chunks[i].audioSamples}, [slots] {
                        if (auto owner = slots.lock()) owner->releaseChunkSlot();
                    }});
            if (!queued) {
                controller->releaseChunkSlot();
                return;
            }
            // Records where the last queued chunk ends; the erase below starts the next cut
            // exactly there.
            consumed = chunks[i].seekOffsetIndex + int64_t(chunks[i].audioSamples.size());
        }
        // Nothing more to read means every chunk was final and has been queued.
        if (!moreToRead) return;
        pending.erase(pending.begin(), pending.begin() + consumed);
        pendingOffset += consumed;
        ventrix::throwIfCancelled(stop);
    }
}

} // namespace

std::unique_ptr<IncrementalAudioStream> AudioProcessor::loadAudioIncrementally(const std::string &path, const ChannelMode &channelMode,
                                                                               double chunkDurationSeconds, int64_t maxBufferedChunks,
                                                                               int64_t maxChunkLength,
                                                                               std::shared_ptr<const VoiceActivityDetector> detector) {
    // Rejects NaN, infinities, zero and negative durations alike.
    if (!(std::isfinite(chunkDurationSeconds) && chunkDurationSeconds > 0)) {
        throw WhisperError::loadAudioFailed("Incremental chunk duration must be greater than 0");
    }
    if (maxBufferedChunks < 1) throw WhisperError::loadAudioFailed("Incremental chunk buffer size must be greater than 0");
    // Checks the path on the calling thread, so a missing file throws here instead of arriving
    // later through the queue.
    requireAudioFile(path, "Audio file not found at path: ");

    auto stream = std::make_unique<IncrementalAudioStream>(maxBufferedChunks);
    ProducerSettings settings{path, channelMode, chunkDurationSeconds, maxChunkLength, std::move(detector)};
    // The thread reaches the queue and controller through this raw pointer to the stream that
    // stores it.
    IncrementalAudioStream *target = stream.get();
    stream->producer_ = std::jthread([settings = std::move(settings), target](std::stop_token stop) {
        try {
            // Every outcome closes the queue. A normal end or a cancellation closes it without an
            // error, while any other failure closes it with the exception, so the consumer can
            // tell the cases apart.
            produce(settings, target->queue_, target->controller_, stop);
            target->queue_.close();
        } catch (const ventrix::CancellationError &) {
            target->queue_.close();
        } catch (const std::exception &failure) {
            ventrix::Logging::error(std::string("Error loading audio file incrementally: ") + failure.what());
            target->queue_.close(std::current_exception());
        } catch (...) {
            target->queue_.close(std::current_exception());
        }
        // Whatever ended the stream, nobody waits for a slot any more.
        target->controller_->terminate();
    });
    return stream;
}

} // namespace murmelo
