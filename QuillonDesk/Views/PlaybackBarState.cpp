/*
 * Turns one transcript document and the shared playback service into the values the playback bar
 * displays. `of` reads the service's time, state, duration and error only when the service holds
 * this document. For any other document the bar shows the document's stored duration, an elapsed
 * time of zero, a play symbol, and no preparation or error text. The slider range, both timestamp
 * texts and the speed index are all worked out in that one call. `hasMediaFile` checks the disk on
 * every call.
 */
#include "QuillonDesk/Views/PlaybackBarState.h"

#include "QuillonDesk/Model/Timestamps.h"
#include "QuillonDesk/Services/PlaybackService.h"

#include <QFileInfo>

#include <algorithm>

namespace quillon {

const std::array<PlaybackBarState::SpeedChoice, 5> &PlaybackBarState::speedChoices() {
    // Built once on first use. `speedIndex` is a position in this array, so its order matches the
    // order of the speed menu.
    static const std::array<SpeedChoice, 5> choices{{
        {"0.75×", 0.75f},
        {"1×", 1.0f},
        {"1.25×", 1.25f},
        {"1.5×", 1.5f},
        {"2×", 2.0f},
    }};
    return choices;
}

// Only a local file URL can count. A remote URL, or a local path whose file has been moved or
// deleted, gives false.
bool PlaybackBarState::hasMediaFile(const TranscriptDocument &document) {
    return document.sourceURL && document.sourceURL->isLocalFile() &&
           QFileInfo::exists(document.sourceURL->toLocalFile());
}

PlaybackBarState PlaybackBarState::of(const TranscriptDocument &document, const PlaybackService &playback) {
    PlaybackBarState state;
    state.isLoaded = playback.loadedDocumentID() == document.id;
    state.isMediaAvailable = hasMediaFile(document);
    state.isPlaying = state.isLoaded && playback.isPlaying();
    // A service duration of 0 or less, meaning not yet known, falls back to the duration stored
    // with the document.
    state.shownDuration = state.isLoaded && playback.duration() > 0 ? playback.duration() : document.duration;
    state.elapsed = state.isLoaded ? playback.currentTime() : 0;
    state.elapsedText = formatTimestamp(state.elapsed);
    state.durationText = formatTimestamp(state.shownDuration);
    // The one-second floor keeps the slider's range non-empty for a zero-length document. For
    // example, a shown duration of 0 gives a range of 0 to 1 with the position at 0.
    state.sliderMaximum = std::max(state.shownDuration, 1.0);
    // Clamping keeps the position in range when the service's time runs past the shown duration.
    // For example, an elapsed time of 12.4 against a maximum of 12.0 gives 12.0.
    state.sliderPosition = std::min(state.elapsed, state.sliderMaximum);
    state.playSymbol = state.isPlaying ? QStringLiteral("pause.fill") : QStringLiteral("play.fill");
    state.playToolTip = state.isPlaying ? QStringLiteral("Pause") : QStringLiteral("Play");
    if (document.sourceKind == TranscriptDocument::SourceKind::video) {
        state.captionText = QStringLiteral("Watch the video and review the transcript");
        state.captionSymbol = QStringLiteral("film");
    } else {
        state.captionText = QStringLiteral("Listen and review the transcript");
        state.captionSymbol = QStringLiteral("waveform");
    }
    if (state.isLoaded && playback.isPreparing())
        state.preparationText = QStringLiteral("Preparing the media for playback…");
    if (state.isLoaded)
        state.errorMessage = playback.errorMessage();
    // The service's rate is read even when this document is not loaded. It is compared exactly
    // with each table entry, and a rate that is not in the table leaves `speedIndex` empty.
    const auto &choices = speedChoices();
    for (std::size_t index = 0; index < choices.size(); ++index)
        if (choices[index].rate == playback.playbackRate())
            state.speedIndex = static_cast<int>(index);
    return state;
}

} // namespace quillon
