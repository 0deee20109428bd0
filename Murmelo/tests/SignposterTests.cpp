/*
 * Checks that Signposter intervals report to a process-wide sink when they end, whether by leaving
 * a scope or by an exception, that ending an interval twice reports an error, and that nothing is
 * recorded while no sink is set.
 */
#include "Murmelo/Engine/Signposter.h"

#include <gtest/gtest.h>

#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

using namespace murmelo;

namespace {

// Installs a process-wide sink for its lifetime, rendering each record as
// "category/name#id:message". The mutex guards `lines` in case records arrive from another thread.
// The destructor clears the sink so later tests start without one.
struct SinkCapture {
    std::mutex mutex;
    std::vector<std::string> lines;
    SinkCapture() {
        Signposter::setSink([this](const Signposter::Record &r) {
            std::lock_guard lock(mutex);
            lines.push_back(std::string(r.category) + "/" + std::string(r.name) + "#" + std::to_string(r.id) + ":" +
                            std::string(r.message));
        });
    }
    ~SinkCapture() { Signposter::setSink({}); }
};

} // namespace

// Records are emitted as intervals end, so both inner Decode intervals come before the outer
// TranscribeAudio one. Distinct ids keep the two Decode lines apart.
TEST(Signposter, NestedIntervalsCloseOnEveryWayOut) {
    SinkCapture capture;
    {
        Signposter::Interval transcription(Signposter::transcribeTask(), "TranscribeAudio");
        { Signposter::Interval first(Signposter::transcribeTask(), "Decode"); }
        try {
            Signposter::Interval second(Signposter::transcribeTask(), "Decode");
            throw std::runtime_error("stage failed");
        } catch (const std::runtime_error &) {
        }
    }
    ASSERT_EQ(capture.lines.size(), 3u);
    EXPECT_TRUE(capture.lines[0].starts_with("TranscribeTask/Decode#"));
    EXPECT_TRUE(capture.lines[1].starts_with("TranscribeTask/Decode#"));
    EXPECT_NE(capture.lines[0], capture.lines[1]); // separate intervals
    EXPECT_TRUE(capture.lines[2].starts_with("TranscribeTask/TranscribeAudio#"));

    auto state = Signposter::audioEncoding().beginInterval("EncodeAudio");
    Signposter::audioEncoding().endInterval("EncodeAudio", state);
    // Ending an already-ended state emits an error record instead of a second end.
    Signposter::audioEncoding().endInterval("EncodeAudio", state);
    EXPECT_TRUE(capture.lines.back().ends_with(":[Error] Interval already ended"));
}

TEST(Signposter, RecordsNothingWithoutSink) {
    Signposter::setSink({});
    EXPECT_FALSE(Signposter::isEnabled());
    auto state = Signposter::featureExtractor().beginInterval("ExtractAudioFeatures");
    Signposter::featureExtractor().endInterval("ExtractAudioFeatures", state);
    // While disabled, `endInterval` leaves the state untouched, so it still reads as open.
    EXPECT_TRUE(state.open); // disabled: the state stays open
}
