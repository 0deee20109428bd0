/*
 * Exercises the espeak-backed synthesizer end to end: it lists voices and looks them up, speaks
 * English and Swedish, reads markup as text, stops in the middle of an utterance and maps rates to
 * words per minute. The helper speak() collects frame count, buffer count, sample rate and peak
 * from the handler. It hands them back through a promise when the zero-frame end marker arrives.
 */
#include "platform/synth/EspeakSynthesisBackend.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <thread>

using namespace platform::synth;

namespace {

// What one utterance produced; frames and peak come from channel 0 only.
struct Spoken {
    int64_t frames = 0;
    int buffers = 0;
    double sampleRate = 0;
    float peak = 0;
};

/// Speaks `text` and waits for the end marker.
Spoken speak(SpeechSynthesisBackend &backend, const std::string &text, const std::string &voice) {
    auto synthesizer = backend.makeSynthesizer();
    std::promise<Spoken> done;
    Spoken spoken;
    // The handler runs on the synthesizer's thread and writes to spoken by reference; the end
    // marker copies spoken into the promise, which the test thread waits on.
    synthesizer->write({text, voice, SpeechUtterance::defaultRate}, [&](const platform::media::AudioBuffer &buffer) {
        if (buffer.frameLength() == 0) {
            done.set_value(spoken);
            return;
        }
        spoken.frames += buffer.frameLength();
        spoken.buffers += 1;
        spoken.sampleRate = buffer.format().sampleRate;
        for (float sample : buffer.frames(0)) spoken.peak = std::max(spoken.peak, std::abs(sample));
    });
    auto future = done.get_future();
    // An utterance that never reaches its end marker fails this expectation after 60 seconds.
    EXPECT_EQ(future.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    return future.get();
}

/// The first voice whose language is `language` or a regional form of it.
std::optional<SpeechVoice> voiceFor(SpeechSynthesisBackend &backend, const std::string &language) {
    for (const auto &voice : backend.voices()) {
        // A prefix match on a tag boundary: "en" finds "en" and "en-gb" but not a tag such as
        // "eng".
        if (voice.language == language || voice.language.rfind(language + "-", 0) == 0) return voice;
    }
    return std::nullopt;
}

} // namespace

TEST(EspeakSynthesisBackend, SpeaksEnglishAndSwedishIntoBuffers) {
    auto backend = SpeechSynthesisBackend::system();
    const auto english = voiceFor(*backend, "en");
    const auto swedish = voiceFor(*backend, "sv");
    ASSERT_TRUE(english && swedish) << "espeak-ng-data lists English and Swedish voices among "
                                    << backend->voices().size();
    EXPECT_EQ(backend->voice(swedish->identifier), swedish);
    EXPECT_FALSE(backend->voice("no/such-voice"));
    // No listed identifier may begin with "mb/"; a failure names the identifier.
    for (const auto &voice : backend->voices()) EXPECT_NE(voice.identifier.rfind("mb/", 0), 0u) << voice.identifier;

    const auto hello = speak(*backend, "Hello, this is a test of the system voice.", english->identifier);
    // More than one second of audio: at a rate of 22050 Hz the threshold would be 22050 frames.
    EXPECT_GT(hello.frames, int64_t(hello.sampleRate * 1.0));
    EXPECT_GT(hello.peak, 0.05f);
    const auto hej = speak(*backend, "Hej, det här är ett test på svenska.", swedish->identifier);
    EXPECT_GT(hej.frames, int64_t(hej.sampleRate * 1.0));

    // An unknown voice gives the end marker alone.
    EXPECT_EQ(speak(*backend, "Hello", "no/such-voice").frames, 0);
}

TEST(EspeakSynthesisBackend, ReadsMarkupAsTextAndNeverObeysIt) {
    auto backend = SpeechSynthesisBackend::system();
    const auto english = voiceFor(*backend, "en");
    ASSERT_TRUE(english);
    // Obeyed, the break would be twenty seconds of silence; read out, it is a few words.
    const auto spoken = speak(*backend, "<speak>Hi <break time=\"20s\"/> there</speak>", english->identifier);
    EXPECT_LT(double(spoken.frames) / spoken.sampleRate, 15.0);
    EXPECT_GT(spoken.frames, 0);
}

TEST(EspeakSynthesisBackend, StopEndsDeliveryAtOnce) {
    auto backend = SpeechSynthesisBackend::system();
    const auto english = voiceFor(*backend, "en");
    ASSERT_TRUE(english);
    std::string longText;
    for (int i = 0; i < 200; ++i) longText += "This sentence keeps the engine busy for a while. ";
    auto synthesizer = backend->makeSynthesizer();
    std::atomic<int> buffers{0};
    std::atomic<bool> afterStop{false};
    std::atomic<bool> sawBufferAfterStop{false};
    // Rate 1.0 is the fastest. Because stopSpeaking returns only once the handler is idle, setting
    // afterStop right after it flags any buffer delivered later.
    synthesizer->write({longText, english->identifier, 1.0f}, [&](const platform::media::AudioBuffer &) {
        if (afterStop) sawBufferAfterStop = true;
        ++buffers;
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (buffers < 3 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    // Reached after at least three buffers, or after 30 s without them; in that case the last
    // check fails.
    synthesizer->stopSpeaking();
    afterStop = true;
    // The engine is free again: a new utterance completes.
    EXPECT_GT(speak(*backend, "Done.", english->identifier).frames, 0);
    EXPECT_FALSE(sawBufferAfterStop);
    EXPECT_GE(buffers, 3);
}

TEST(EspeakSynthesisBackend, MapsRatesToWordsPerMinute) {
    // Rates 0, 0.5 and 1 map to 80, 175 and 450 words per minute; a rate above 1, such as 7, gives
    // the same 450 as 1.
    EXPECT_EQ(EspeakSynthesisBackend::wordsPerMinute(0.0f), 80);
    EXPECT_EQ(EspeakSynthesisBackend::wordsPerMinute(0.5f), 175);
    EXPECT_EQ(EspeakSynthesisBackend::wordsPerMinute(1.0f), 450);
    EXPECT_EQ(EspeakSynthesisBackend::wordsPerMinute(7.0f), 450);
}
