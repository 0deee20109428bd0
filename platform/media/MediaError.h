#pragma once

#include <stdexcept>
#include <string>

namespace platform::media {

/// A failure of the media layer (opening, decoding, converting, capturing or writing media).
/// `what()` is a sentence that can be shown to the user; the library's own reason follows after a
/// colon.
class MediaError : public std::runtime_error {
public:
    enum class Kind {
        openFailed,
        noAudioStream,
        decodeFailed,
        formatUnsupported,
        conversionFailed,
        deviceUnavailable,
        captureFailed,
        writeFailed
    };

    MediaError(Kind kind, const std::string &message) : std::runtime_error(message), kind_(kind) {}

    Kind kind() const noexcept { return kind_; }

private:
    Kind kind_;
};

/// The text of an FFmpeg error code.
std::string ffmpegErrorText(int code);

/// Keeps FFmpeg's own chatter about damaged packets and refused containers off the terminal:
/// failures reach callers as MediaError instead. Safe to call from any thread, any number of times.
void silenceLibraryLog();

} // namespace platform::media
