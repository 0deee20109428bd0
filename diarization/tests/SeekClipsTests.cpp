/*
 * Checks that prepareSeekClips turns seek timestamps in seconds into sample ranges of
 * 160000-sample audio and rejects malformed lists. Timestamps pair up as start and end, and a lone
 * last start runs to the end of the audio.
 */
#include "diarization/Run/SeekClips.h"
#include "diarization/VoxtrelError.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace voxtrel;

TEST(SeekClips, TimestampsBecomeSampleRanges) {
    struct Case {
        std::vector<float> timestamps;
        std::vector<SeekClip> clips;
    };
    // 2.0 s maps to sample 32000, so 16000 samples per second. In {2, 4, 6} the pair gives 32000
    // to 64000 and 6 gives 96000 to the end. Both 12 s (192000) and a zero-length pair give no
    // clip.
    const std::vector<Case> cases = {
        {{}, {{0, 160000}}},
        {{5.0f}, {{80000, 160000}}},
        {{2.0f, 4.0f, 6.0f}, {{32000, 64000}, {96000, 160000}}},
        {{2.0f, 20.0f}, {{32000, 160000}}}, // limited to the audio
        {{12.0f}, {}},                      // starts after the end: nothing left
        {{3.0f, 3.0f}, {}},
    };
    for (const auto &c : cases) {
        const PyannoteDiarizationOptions options(std::nullopt, std::nullopt, std::nullopt, std::nullopt, true,
                                                 SpeakerCentroidSource::finalAssignment, c.timestamps);
        EXPECT_EQ(prepareSeekClips(160000, &options), c.clips) << ::testing::PrintToString(c.timestamps);
    }
    // Without options, the whole audio is one clip.
    EXPECT_EQ(prepareSeekClips(160000, nullptr), (std::vector<SeekClip>{{0, 160000}}));
}

// Decreasing, NaN, infinite or oversized timestamps each raise a generic VoxtrelError instead of
// producing clips.
TEST(SeekClips, InvalidTimestampsAreRejected) {
    for (const auto &timestamps : std::vector<std::vector<float>>{{2.0f, 1.0f}, {NAN}, {INFINITY}, {1e30f}}) {
        const PyannoteDiarizationOptions options(std::nullopt, std::nullopt, std::nullopt, std::nullopt, true,
                                                 SpeakerCentroidSource::finalAssignment, timestamps);
        try {
            prepareSeekClips(160000, &options);
            ADD_FAILURE() << ::testing::PrintToString(timestamps);
        } catch (const VoxtrelError &error) {
            EXPECT_EQ(error.kind(), VoxtrelError::Kind::generic);
        }
    }
}
