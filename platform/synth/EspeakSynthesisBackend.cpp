/*
 * Runs espeak-ng on one dedicated thread. That thread initializes the engine, publishes the voice
 * list, then takes queued jobs one at a time and synthesizes each. The engine's callback converts
 * each block of 16-bit samples into a mono float buffer. It hands that buffer to the job's handler
 * under the job's delivery lock, and after synthesis an empty end buffer follows. Synthesizers
 * only queue jobs and mark their current job stopped; a stopped job gets no more buffers, and the
 * callback's nonzero return makes the engine abort.
 */
#include "platform/synth/EspeakSynthesisBackend.h"

#include <espeak-ng/speak_lib.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace platform::synth {

namespace {

// Engine words per minute at the slowest rate, the default rate and the fastest rate.
constexpr int slowestWordsPerMinute = 80;
constexpr int defaultWordsPerMinute = 175;
constexpr int fastestWordsPerMinute = 450;

/// What the engine's synthesis callback hands audio to; the engine passes it back as user data.
struct Delivery {
    EspeakSynthesisBackend::Job *job;
    int sampleRate;
};

// Called by the engine on the engine thread with the Delivery passed to espeak_Synth. Returning 1
// aborts the synthesis and 0 continues it. Samples are scaled by 1/32768, so 16384 becomes 0.5.
int receiveSamples(short *samples, int count, espeak_EVENT *events) {
    auto *delivery = events ? static_cast<Delivery *>(events->user_data) : nullptr;
    if (!delivery) return 0;
    auto &job = *delivery->job;
    std::lock_guard lock(job.deliveryMutex);
    if (job.stopped) return 1; // ends the synthesis early
    if (!samples || count <= 0) return 0;
    media::AudioBuffer buffer(media::AudioFormat{double(delivery->sampleRate), 1}, uint32_t(count));
    buffer.setFrameLength(uint32_t(count));
    float *out = buffer.channel(0);
    for (int i = 0; i < count; ++i) out[i] = float(samples[i]) / 32768.0f;
    job.handler(buffer);
    // The handler may itself stop the job, because the recursive lock lets stopSpeaking run on
    // this thread. Checking stopped again here ends the synthesis at once.
    return job.stopped ? 1 : 0;
}

/// The first language of a voice: the engine lists (priority byte, tag) pairs.
std::string firstLanguage(const espeak_VOICE &voice) {
    // Skips the leading priority byte. A null list or a zero first byte gives no language.
    if (!voice.languages || voice.languages[0] == 0) return {};
    return std::string(voice.languages + 1);
}

class EspeakSynthesizer : public SpeechSynthesizer {
public:
    explicit EspeakSynthesizer(std::shared_ptr<EspeakSynthesisBackend> backend) : backend_(std::move(backend)) {}
    ~EspeakSynthesizer() override { stopSpeaking(); }

    void write(const SpeechUtterance &utterance, BufferHandler handler) override {
        // Stopping first leaves each synthesizer with at most one live job. The new job waits
        // behind any jobs already queued by other synthesizers.
        stopSpeaking();
        auto job = std::make_shared<EspeakSynthesisBackend::Job>();
        job->utterance = utterance;
        job->handler = std::move(handler);
        {
            std::lock_guard lock(mutex_);
            current_ = job;
        }
        backend_->enqueue(std::move(job));
    }

    void stopSpeaking() override {
        std::shared_ptr<EspeakSynthesisBackend::Job> job;
        {
            std::lock_guard lock(mutex_);
            // Taking the job out under mutex_ means that only one caller marks it stopped.
            job = std::move(current_);
        }
        if (!job) return;
        // Taking the delivery lock waits out a handler that is running now (unless this is that
        // handler's own thread, where the recursive lock simply lets the stop through).
        std::lock_guard lock(job->deliveryMutex);
        job->stopped = true;
    }

private:
    std::shared_ptr<EspeakSynthesisBackend> backend_;
    std::mutex mutex_;
    std::shared_ptr<EspeakSynthesisBackend::Job> current_;
};

} // namespace

EspeakSynthesisBackend::EspeakSynthesisBackend() : thread_([this] { runEngine(); }) {}

EspeakSynthesisBackend::~EspeakSynthesisBackend() {
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
        for (auto &job : queue_) {
            std::lock_guard delivery(job->deliveryMutex);
            job->stopped = true;
        }
    }
    changed_.notify_all();
    thread_.join();
}

int EspeakSynthesisBackend::wordsPerMinute(float rate) {
    // Piecewise linear with default 0.5: 0 gives 80, 0.5 gives 175 and 1 gives 450. For example,
    // 0.25 gives 80 + 95 × 0.5 = 127.5, rounded to 128, and 0.75 gives 175 + 275 × 0.5 = 312.5,
    // rounded to 313.
    const float clamped = std::clamp(rate, SpeechUtterance::minimumRate, SpeechUtterance::maximumRate);
    const float half = SpeechUtterance::defaultRate;
    if (clamped <= half) {
        return int(std::lround(slowestWordsPerMinute + (defaultWordsPerMinute - slowestWordsPerMinute) * clamped / half));
    }
    return int(std::lround(defaultWordsPerMinute +
                           (fastestWordsPerMinute - defaultWordsPerMinute) * (clamped - half) / (1.0f - half)));
}

std::vector<SpeechVoice> EspeakSynthesisBackend::voices() {
    std::unique_lock lock(mutex_);
    // Blocks until the engine thread has published its list. The list is empty when the engine
    // failed to initialize.
    changed_.wait(lock, [this] { return ready_; });
    return voices_;
}

std::shared_ptr<SpeechSynthesizer> EspeakSynthesisBackend::makeSynthesizer() {
    return std::make_shared<EspeakSynthesizer>(shared_from_this());
}

void EspeakSynthesisBackend::enqueue(std::shared_ptr<Job> job) {
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(job));
    }
    changed_.notify_all();
}

void EspeakSynthesisBackend::runEngine() {
    // In synchronous mode espeak_Synth calls receiveSamples on this thread and returns only when
    // synthesis is done. The result is the sample rate; 0 or less means failure.
    const int rate = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, nullptr, espeakINITIALIZE_DONT_EXIT);
    std::vector<SpeechVoice> found;
    if (rate > 0) {
        espeak_SetSynthCallback(receiveSamples);
        for (const espeak_VOICE **voice = espeak_ListVoices(nullptr); voice && *voice; ++voice) {
            const espeak_VOICE &entry = **voice;
            if (!entry.identifier || !entry.name) continue;
            // Voices of the separate diphone synthesizer need data that is rarely installed.
            if (std::strncmp(entry.identifier, "mb/", 3) == 0) continue;
            SpeechVoice option;
            option.identifier = entry.identifier;
            option.name = entry.name;
            option.language = firstLanguage(entry);
            option.gender = entry.gender == 1   ? SpeechVoice::Gender::male
                            : entry.gender == 2 ? SpeechVoice::Gender::female
                                                : SpeechVoice::Gender::unspecified;
            found.push_back(std::move(option));
        }
    }
    {
        std::lock_guard lock(mutex_);
        sampleRate_ = rate;
        voices_ = std::move(found);
        ready_ = true;
    }
    changed_.notify_all();

    while (true) {
        std::shared_ptr<Job> job;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [this] { return quit_ || !queue_.empty(); });
            // quit_ is checked before the queue, so pending jobs are dropped; the destructor has
            // already marked them stopped.
            if (quit_) break;
            job = std::move(queue_.front());
            queue_.pop_front();
        }
        speak(*job);
    }
    if (rate > 0) espeak_Terminate();
}

void EspeakSynthesisBackend::speak(Job &job) {
    {
        std::lock_guard lock(job.deliveryMutex);
        // A job stopped while it waited in the queue is skipped entirely, end buffer included.
        if (job.stopped) return;
    }
    // When the engine failed or the voice is unknown, nothing is synthesized, but the end buffer
    // below is still sent.
    if (sampleRate_ > 0 && espeak_SetVoiceByName(job.utterance.voiceIdentifier.c_str()) == EE_OK) {
        espeak_SetParameter(espeakRATE, wordsPerMinute(job.utterance.rate), 0);
        // Lives on this stack frame, which is sound because synthesis is synchronous and finishes
        // before speak continues.
        Delivery delivery{&job, sampleRate_};
        const auto &text = job.utterance.text;
        // The length includes the terminating nul.
        espeak_Synth(text.c_str(), text.size() + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8, nullptr, &delivery);
    }
    // The end marker: an empty buffer, unless the utterance was stopped.
    std::lock_guard lock(job.deliveryMutex);
    if (job.stopped) return;
    // 22050 is the fallback rate when the engine did not initialize.
    media::AudioBuffer end(media::AudioFormat{double(sampleRate_ > 0 ? sampleRate_ : 22050), 1}, 1);
    job.handler(end);
}

std::shared_ptr<SpeechSynthesisBackend> SpeechSynthesisBackend::system() {
    // Made once and never destroyed: the engine's global state belongs to one thread for the whole
    // process, and no static destructor may have to join it at exit.
    static auto *backend = new std::shared_ptr<EspeakSynthesisBackend>(std::make_shared<EspeakSynthesisBackend>());
    return *backend;
}

} // namespace platform::synth
