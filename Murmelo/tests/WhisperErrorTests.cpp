/*
 * Checks how WhisperError compares, reports its message and logs. Equality depends on the case and
 * on a canonical form of the message. Reading the description writes to the shared logger, which
 * the second test captures through a process-wide callback.
 */
#include "Murmelo/Engine/WhisperError.h"
#include "VentrixCore/Core/Logging.h"

#include <gtest/gtest.h>

#include <mutex>

using namespace murmelo;

TEST(WhisperError, EqualityByCaseAndCanonicalMessage) {
    EXPECT_FALSE(WhisperError::transcriptionFailed("Decoding failed") == WhisperError::decodingFailed("Decoding failed"));
    EXPECT_FALSE(WhisperError::loadAudioFailed("Audio file not found at path: /a") ==
                 WhisperError::loadAudioFailed("Audio file not found at path: /b"));
    // Two different byte spellings compare equal, so messages are compared after canonical
    // normalization rather than byte by byte.
    EXPECT_TRUE(WhisperError::loadAudioFailed("Caf\xC3\xA9") == WhisperError::loadAudioFailed("Cafe\xCC\x81"));
    EXPECT_EQ(WhisperError::initializationError("").errorDescription(), "");
}

TEST(WhisperError, DescriptionIsTheMessageAndLogsEachRead) {
    std::vector<std::string> lines;
    std::mutex mutex;
    // The level and the callback are process-wide. Both are reset at the end so that the lambda,
    // which holds references to locals, is not called after those locals are gone.
    ventrix::Logging::setLogLevel(ventrix::Logging::LogLevel::error);
    ventrix::Logging::setLoggingCallback([&](const std::string &line) {
        std::lock_guard lock(mutex);
        lines.push_back(line);
    });
    const auto error = WhisperError::modelsUnavailable("Models are unavailable");
    EXPECT_EQ(error.errorDescription(), "Models are unavailable");
    EXPECT_STREQ(error.what(), "Models are unavailable");
    EXPECT_EQ(error.errorCase(), WhisperError::Case::modelsUnavailable);
    ventrix::Logging::setLoggingCallback({});
    ventrix::Logging::setLogLevel(ventrix::Logging::LogLevel::none);
    // Three reads happen, but exactly one captured line is expected.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("Models are unavailable"), std::string::npos);
}
