#pragma once

#include "QuillonDesk/Model/TranscriptDocument.h"

#include <QString>

#include <array>
#include <optional>

namespace quillon {

class PlaybackService;

/// What the playback bar of a document shows, from the document and the one playback service.
struct PlaybackBarState {
    struct SpeedChoice {
        const char *title;
        float rate;
    };
    /// "0.75×", "1×", "1.25×", "1.5×", "2×".
    static const std::array<SpeedChoice, 5> &speedChoices();

    /// The service holds this document's media.
    bool isLoaded = false;
    /// The document has a media location and a file exists there (asked of the disk).
    bool isMediaAvailable = false;
    bool isPlaying = false; ///< loaded and playing
    /// The service's duration when loaded and known, else the document's own.
    double shownDuration = 0;
    double elapsed = 0; ///< the service's time when loaded, else 0
    QString elapsedText;
    QString durationText;
    /// The slider runs from 0 to the larger of the shown duration and one second.
    double sliderMaximum = 1;
    double sliderPosition = 0;
    QString playSymbol;  ///< "pause.fill" while playing, else "play.fill"
    QString playToolTip; ///< "Pause" or "Play"
    QString captionText;
    QString captionSymbol;
    /// "Preparing the media for playback…" while this document's copy for playback is made.
    std::optional<QString> preparationText;
    /// The player's error, shown only while this document is loaded.
    std::optional<QString> errorMessage;
    /// The index of the service's rate among `speedChoices`, none for another rate.
    std::optional<int> speedIndex;

    static PlaybackBarState of(const TranscriptDocument &document, const PlaybackService &playback);
    /// A media location and a file at it.
    static bool hasMediaFile(const TranscriptDocument &document);
};

} // namespace quillon
