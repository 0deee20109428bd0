#pragma once

#include <QString>

namespace quillon {

/// The folders the application model owns: its data folder and where temporary files go.
struct AppPaths {
    /// "$XDG_DATA_HOME/Quillon" (by default "~/.local/share/Quillon").
    QString dataRoot;
    /// The system's temporary folder ($TMPDIR, else /tmp).
    QString temporaryRoot;

    static AppPaths standard();

    /// The transcript store, "<data root>/transcripts.json".
    QString storePath() const;
    /// The media copies, "<data root>/Media".
    QString mediaDirectory() const;
    /// Live recordings that could not be moved into the media folder.
    QString recoverableRecordingsDirectory() const;
};

} // namespace quillon
