#pragma once

#include <QString>

namespace quillon {

/// Makes transcript text safe to place in a subtitle cue: text must never end a cue early (a
/// blank line), look like a timing line ("-->"), stop a reader (control characters other than tab
/// and line breaks, noncharacters) or, in WebVTT, open a tag or an entity.
struct SubtitleText {
    /// Cue text for SubRip: line breaks kept, blank lines removed, "-->" defused.
    static QString subripText(const QString &text);
    /// A speaker label for SubRip: one line, "-->" defused.
    static QString subripLabel(const QString &label);
    /// Cue text for WebVTT: as for SubRip, and "&", "<" and ">" written as character references.
    static QString webvttText(const QString &text);
    /// A voice annotation for WebVTT: one line, with "&", "<" and ">" as character references.
    static QString webvttLabel(const QString &label);
};

} // namespace quillon
