#pragma once

#include "QuillonDesk/Speech/SavedVoiceSample.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QUuid>

#include <optional>

namespace quillon {

/// The saved voice clips: copies in the library folder ("VoiceSamples" in the data folder), a
/// catalogue "voice-samples.json" with their names and dates, and the clip each speaker label was
/// last given. GUI thread only; every operation is synchronous (one clip, one small file).
///
/// The catalogue is read once, at creation. Entries are read one by one, so a bad entry drops only
/// itself; an entry whose clip is gone is simply left out. Of entries sharing an id the first
/// counts. A catalogue that cannot be read at all, or one with an entry left out for any other
/// reason (a malformed member, a file name that is not one "<UUID>.<extension>" name, an id
/// listed before), is set aside before the next write under a name of its own
/// ("voice-samples.json.unreadable-<UTC time>", see SetAsidePath), so no write destroys what a
/// repair could still recover, a catalogue set aside earlier included. Dates are read within the
/// years 1 to 9999.
class VoiceSampleLibrary : public QObject {
    Q_OBJECT
    Q_PROPERTY(QList<quillon::SavedVoiceSample> samples READ samples NOTIFY samplesChanged)
    Q_PROPERTY(QMap<QString, QUuid> preferredSampleIDsBySpeaker READ preferredSampleIDsBySpeaker NOTIFY
                   preferredSampleIDsBySpeakerChanged)

public:
    /// Without a folder the library uses "VoiceSamples" in the application's data folder.
    explicit VoiceSampleLibrary(std::optional<QString> directory = std::nullopt, QObject *parent = nullptr);

    QList<SavedVoiceSample> samples() const { return samples_; }
    QMap<QString, QUuid> preferredSampleIDsBySpeaker() const { return preferred_; }
    QString directory() const { return directory_; }
    QString catalogPath() const { return catalogPath_; }

    /// The sample last chosen for exactly this label, when it still resolves to a file.
    virtual std::optional<QUuid> preferredSampleID(const QString &speaker) const;
    /// Stores (or with nothing, removes) the label's choice and writes the catalogue; a write
    /// failure is ignored (the choice holds for this run).
    virtual void setPreferredSample(const std::optional<QUuid> &sampleID, const QString &speaker);
    /// The clip file of the sample; nothing when no such sample is listed or its file is gone.
    virtual std::optional<QString> filePath(const QUuid &sampleID) const;
    /// Copies the clip into the library under a new name and lists it as `proposedName` (trimmed;
    /// the clip's name when blank; made unique). The copy is LibraryFiles::copyIntoPlace's: a
    /// clip that is not a regular file (a named pipe, a device) is refused before it is opened.
    /// Throws std::runtime_error (the file or catalogue error); the library is then as before.
    virtual SavedVoiceSample importSample(const QString &clipPath, const QString &proposedName);
    /// Removes the clip and the sample and every speaker's choice of it. Throws std::runtime_error
    /// when the clip cannot be removed (nothing changed) or the catalogue cannot be written.
    virtual void deleteSample(const SavedVoiceSample &sample);

signals:
    void samplesChanged();
    void preferredSampleIDsBySpeakerChanged();

private:
    void load();
    void save() const;
    QString uniqueName(const QString &base) const;
    void setSamples(QList<SavedVoiceSample> samples);
    void setPreferred(QMap<QString, QUuid> preferred);

    /// The clip file of a listed file name; empty when the name is not one "<UUID>.<extension>".
    QString clipPath(const QString &filename) const;

    QList<SavedVoiceSample> samples_;
    QMap<QString, QUuid> preferred_;
    QString directory_;
    QString catalogPath_;
    /// The catalogue on disk could not be read whole: it is kept aside before the first write replaces it.
    mutable bool keepCatalogAside_ = false;
};

} // namespace quillon
