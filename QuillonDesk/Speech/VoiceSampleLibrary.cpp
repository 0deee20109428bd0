/*
 * Keeps a folder of copied voice clips together with a JSON catalogue that lists each clip's id,
 * name, file name and creation date, and the clip each speaker label last chose. The constructor
 * fixes the folder and catalogue path and calls load once. load fills samples_ and preferred_ and
 * raises keepCatalogAside_ whenever something on disk could not be read whole. Changes are
 * installed through setSamples or setPreferred, which emit only on a real change, and save
 * rewrites the whole catalogue after first moving an unreadable one to a fresh name. Every clip
 * path passes clipPath, which accepts only a single "<UUID>.<extension>" name inside the folder.
 */
#include "QuillonDesk/Speech/VoiceSampleLibrary.h"

#include "QuillonDesk/App/LibraryFiles.h"
#include "QuillonDesk/Services/ApplicationFolders.h"
#include "QuillonDesk/Services/SetAsidePath.h"
#include "QuillonDesk/Speech/SpeechText.h"

#include <QCollator>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace quillon {

namespace {

/// Dates are stored as seconds since 1 January 2001 UTC.
constexpr qint64 referenceDateOffsetMilliseconds = 978307200000LL;
/// The stored dates read: 0001-01-01T00:00:00Z to 9999-12-31T23:59:59Z. A stored number outside
/// (1e17, say) would overflow the conversion to milliseconds and come back as some other date.
constexpr double earliestStoredDate = -63113904000.0;
constexpr double latestStoredDate = 252423993599.0;

// Seconds relative to the stored reference date, with milliseconds kept as the fraction: a date
// 1.5 s after the reference stores 1.5.
double storedDate(const QDateTime &date) {
    return double(date.toMSecsSinceEpoch() - referenceDateOffsetMilliseconds) / 1000.0;
}

// Clamping before the multiplication keeps the llround result within qint64, so an out-of-range
// stored number reads as the first or last date of the range. Rounding to the nearest millisecond
// undoes the division in storedDate, and the result is always in UTC.
QDateTime dateFromStored(double seconds) {
    seconds = std::clamp(seconds, earliestStoredDate, latestStoredDate);
    return QDateTime::fromMSecsSinceEpoch(qint64(std::llround(seconds * 1000.0)) + referenceDateOffsetMilliseconds, Qt::UTC);
}

// The length check admits only the bare hyphenated form of 36 characters, which is what uuidText
// writes. Text that QUuid cannot parse gives a null id and is refused.
std::optional<QUuid> uuidFrom(const nlohmann::json &value) {
    if (!value.is_string()) return std::nullopt;
    const auto text = QString::fromStdString(value.get<std::string>());
    const QUuid uuid(text);
    if (uuid.isNull() || text.size() != 36) return std::nullopt;
    return uuid;
}

// Upper case and without braces, so an id written here passes uuidFrom's 36-character check on the
// next load.
QString uuidText(const QUuid &uuid) { return uuid.toString(QUuid::WithoutBraces).toUpper(); }

/// One catalogue entry, or nothing when any member is missing or malformed.
std::optional<SavedVoiceSample> sampleFrom(const nlohmann::json &entry) {
    if (!entry.is_object()) return std::nullopt;
    const auto id = entry.find("id");
    const auto name = entry.find("name");
    const auto filename = entry.find("filename");
    const auto createdAt = entry.find("createdAt");
    // All four members must be present. createdAt may be an integer or a floating number, since
    // get<double> converts either.
    if (id == entry.end() || name == entry.end() || filename == entry.end() || createdAt == entry.end()) return std::nullopt;
    const auto uuid = uuidFrom(*id);
    if (!uuid || !name->is_string() || !filename->is_string() || !createdAt->is_number()) return std::nullopt;
    return SavedVoiceSample{*uuid, QString::fromStdString(name->get<std::string>()),
                            QString::fromStdString(filename->get<std::string>()), dateFromStored(createdAt->get<double>())};
}

// A case-insensitive collator: "Alice" and "alice" count as one name in uniqueName and sort
// together in importSample.
QCollator nameCollator() {
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    return collator;
}

// Every failure leaves the library as std::runtime_error, the type that setPreferredSample
// catches.
[[noreturn]] void fail(const QString &what, const QString &reason) {
    throw std::runtime_error((what + QStringLiteral(": ") + reason).toStdString());
}

} // namespace

// directory_ must be set before catalogPath_, because the catalogue path is built from it; the
// header declares the members in that order.
VoiceSampleLibrary::VoiceSampleLibrary(std::optional<QString> directory, QObject *parent)
    : QObject(parent),
      directory_(directory.value_or(QDir(ApplicationFolders::dataRoot()).filePath(QStringLiteral("VoiceSamples")))),
      catalogPath_(QDir(directory_).filePath(QStringLiteral("voice-samples.json"))) {
    // A missing catalogue leaves the library empty, with nothing to set aside.
    load();
}

QString VoiceSampleLibrary::clipPath(const QString &filename) const {
    // A stored name is one file in the library folder and nothing else: "<UUID>.<extension>".
    static const QRegularExpression pattern(
        QStringLiteral("^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}\\.[^/\\\\\\x00]+$"));
    if (!pattern.match(filename).hasMatch()) return {};
    return QDir(directory_).filePath(filename);
}

void VoiceSampleLibrary::load() {
    QFile file(catalogPath_);
    if (!file.exists()) return;
    // The unreadable file stays on disk. The flag moves it aside before the first save would
    // replace it.
    if (!file.open(QIODevice::ReadOnly)) {
        keepCatalogAside_ = true;
        return;
    }
    // Parsing without exceptions: malformed text gives a discarded value, which is not an object
    // and takes the set-aside branch below.
    const auto json = nlohmann::json::parse(file.readAll().toStdString(), nullptr, false);
    const auto samples = json.is_object() ? json.find("samples") : json.end();
    if (!json.is_object() || samples == json.end() || !samples->is_array()) {
        keepCatalogAside_ = true;
        return;
    }
    QList<SavedVoiceSample> kept;
    for (const auto &entry : *samples) {
        auto sample = sampleFrom(entry);
        const QString path = sample ? clipPath(sample->filename) : QString();
        // Checked against kept only, so an earlier entry that was dropped because its clip is gone
        // does not make a later entry with its id count as a duplicate.
        const bool listed = sample && std::any_of(kept.begin(), kept.end(),
                                                  [&](const SavedVoiceSample &k) { return k.id == sample->id; });
        if (path.isEmpty() || listed) {
            // An entry this version cannot read, or a second one with a listed id, may still name a
            // clip on disk; the next write would leave it out and the clip unlisted for good.
            keepCatalogAside_ = true;
            continue;
        }
        if (!QFileInfo(path).isFile()) continue; // its clip is gone: nothing is lost by leaving it out
        kept.append(std::move(*sample));
    }
    // Choices are read even for ids that are not listed, and preferredSampleID filters them on
    // each lookup. A value that is not a UUID string is skipped without setting the catalogue
    // aside.
    QMap<QString, QUuid> preferred;
    if (const auto map = json.find("preferredSampleIDsBySpeaker"); map != json.end() && map->is_object()) {
        for (const auto &[speaker, value] : map->items()) {
            if (const auto uuid = uuidFrom(value)) preferred.insert(QString::fromStdString(speaker), *uuid);
        }
    }
    // No signal is emitted here: load runs only from the constructor, before any connection can
    // exist.
    samples_ = std::move(kept);
    preferred_ = std::move(preferred);
}

// Writes the current samples_ and preferred_. It throws on failure and changes no member except
// keepCatalogAside_.
void VoiceSampleLibrary::save() const {
    if (!QDir().mkpath(directory_)) fail(QStringLiteral("The voice sample folder could not be created"), directory_);
    // ordered_json keeps insertion order, so each entry is written as id, name, filename,
    // createdAt. The choices are written in QMap's sorted key order.
    nlohmann::ordered_json samples = nlohmann::ordered_json::array();
    for (const auto &sample : samples_) {
        samples.push_back(nlohmann::ordered_json{{"id", uuidText(sample.id).toStdString()},
                                                 {"name", sample.name.toStdString()},
                                                 {"filename", sample.filename.toStdString()},
                                                 {"createdAt", storedDate(sample.createdAt)}});
    }
    nlohmann::ordered_json preferred = nlohmann::ordered_json::object();
    for (auto it = preferred_.begin(); it != preferred_.end(); ++it) {
        preferred[it.key().toStdString()] = uuidText(it.value()).toStdString();
    }
    const nlohmann::ordered_json catalog{{"samples", samples}, {"preferredSampleIDsBySpeaker", preferred}};
    const std::string bytes = catalog.dump();

    if (keepCatalogAside_) {
        // A name of its own: a catalogue set aside before may list a clip that nothing else does.
        const QString aside = SetAsidePath::next(catalogPath_, QStringLiteral("unreadable"));
        // The flag clears only when the rename worked or no catalogue is left to move; otherwise
        // it stays raised for the next save.
        if (QFile::rename(catalogPath_, aside) || !QFile::exists(catalogPath_)) keepCatalogAside_ = false;
    }
    // QSaveFile writes to a temporary file and replaces the catalogue only on commit, so a failed
    // write leaves the previous catalogue in place.
    QSaveFile file(catalogPath_);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes.data(), qint64(bytes.size())) != qint64(bytes.size()) ||
        !file.commit()) {
        fail(QStringLiteral("The voice sample list could not be saved"), file.errorString());
    }
}

std::optional<QUuid> VoiceSampleLibrary::preferredSampleID(const QString &speaker) const {
    const auto found = preferred_.find(speaker);
    // A stored choice whose sample is no longer listed, or whose clip is gone, reads as none,
    // while the entry itself stays in preferred_.
    if (found == preferred_.end() || !filePath(found.value())) return std::nullopt;
    return found.value();
}

void VoiceSampleLibrary::setPreferredSample(const std::optional<QUuid> &sampleID, const QString &speaker) {
    // Works on a copy so that setPreferred can compare the maps and emit only on a real change.
    // Storing the label's current id still writes the catalogue.
    auto preferred = preferred_;
    if (sampleID) {
        preferred.insert(speaker, *sampleID);
    } else {
        preferred.remove(speaker);
    }
    setPreferred(std::move(preferred));
    try {
        save();
    } catch (const std::runtime_error &) {
        // The choice holds for this run; the next successful write stores it.
    }
}

std::optional<QString> VoiceSampleLibrary::filePath(const QUuid &sampleID) const {
    // A linear search by id. A listed sample whose stored name fails clipPath, or whose file was
    // removed outside the library, reads as none.
    const auto sample = std::find_if(samples_.begin(), samples_.end(), [&](const SavedVoiceSample &s) { return s.id == sampleID; });
    if (sample == samples_.end()) return std::nullopt;
    const QString path = clipPath(sample->filename);
    if (path.isEmpty() || !QFileInfo::exists(path)) return std::nullopt;
    return path;
}

// Appends " 2", " 3" and so on until no listed name matches case-insensitively. With "Voice" and
// "voice 2" listed, "VOICE" becomes "VOICE 3"; an empty base starts from "Saved voice".
QString VoiceSampleLibrary::uniqueName(const QString &base) const {
    const QString name = base.isEmpty() ? QStringLiteral("Saved voice") : base;
    const QCollator collator = nameCollator();
    const auto taken = [&](const QString &candidate) {
        return std::any_of(samples_.begin(), samples_.end(),
                           [&](const SavedVoiceSample &sample) { return collator.compare(sample.name, candidate) == 0; });
    };
    if (!taken(name)) return name;
    for (int number = 2;; ++number) {
        const QString candidate = name + QLatin1Char(' ') + QString::number(number);
        if (!taken(candidate)) return candidate;
    }
}

SavedVoiceSample VoiceSampleLibrary::importSample(const QString &clipPath, const QString &proposedName) {
    if (!QDir().mkpath(directory_)) fail(QStringLiteral("The voice sample folder could not be created"), directory_);
    const QFileInfo clip(clipPath);
    // The copy keeps the clip's last suffix in lower case, so "Take.WAV" gives "<UUID>.wav". A
    // clip without a suffix is stored with "audio", so its name still passes clipPath.
    const QString extension = clip.suffix().isEmpty() ? QStringLiteral("audio") : clip.suffix().toLower();
    // The file name and the sample id are two separate fresh UUIDs.
    const QString filename = uuidText(QUuid::createUuid()) + QLatin1Char('.') + extension;
    const QString copy = QDir(directory_).filePath(filename);
    // Copied as every file of the library is: only a regular file, refused before it is opened,
    // since a named pipe chosen here would wait for a writer and freeze the application.
    LibraryFiles::copyIntoPlace(clipPath, copy);

    QString name = SpeechText::trimmed(proposedName);
    // A name that is blank after trimming falls back to the clip's name without its last suffix
    // ("take.one.wav" gives "take.one"); uniqueName then makes it distinct.
    if (name.isEmpty()) name = clip.completeBaseName();
    SavedVoiceSample sample{QUuid::createUuid(), uniqueName(name), filename, QDateTime::currentDateTimeUtc()};

    // The sorted list sits in samples_ only while save writes it. Afterwards the old list is put
    // back, so setSamples sees a change and emits samplesChanged. On any failure the copied clip
    // is removed and the old list restored before the exception goes on.
    const auto before = samples_;
    auto samples = samples_;
    samples.append(sample);
    const QCollator collator = nameCollator();
    // The whole list is re-sorted by name, so a catalogue stored in some other order comes out
    // sorted after the first import.
    std::stable_sort(samples.begin(), samples.end(),
                     [&](const SavedVoiceSample &a, const SavedVoiceSample &b) { return collator.compare(a.name, b.name) < 0; });
    samples_ = samples;
    try {
        save();
    } catch (...) {
        QFile::remove(copy);
        samples_ = before;
        throw;
    }
    samples_ = before;
    setSamples(std::move(samples));
    return sample;
}

void VoiceSampleLibrary::deleteSample(const SavedVoiceSample &sample) {
    // The clip is removed first, and if that fails nothing else changes. A clip that is already
    // gone, or a name that clipPath refuses, skips the removal and the entry is still taken out.
    const QString path = clipPath(sample.filename);
    if (!path.isEmpty() && QFileInfo::exists(path)) {
        QFile clip(path);
        if (!clip.remove()) fail(QStringLiteral("The voice sample could not be deleted"), clip.errorString());
    }
    auto samples = samples_;
    samples.removeIf([&](const SavedVoiceSample &s) { return s.id == sample.id; });
    auto preferred = preferred_;
    // Every label that chose this sample loses its choice.
    preferred.removeIf([&](const auto &entry) { return entry.value() == sample.id; });
    // Members and signals change before save, so if the write throws, the removal still holds for
    // this run while the file on disk keeps the old catalogue.
    setSamples(std::move(samples));
    setPreferred(std::move(preferred));
    save();
}

void VoiceSampleLibrary::setSamples(QList<SavedVoiceSample> samples) {
    // Emits only when the list really differs, so callers may pass an unchanged copy.
    if (samples_ == samples) return;
    samples_ = std::move(samples);
    emit samplesChanged();
}

void VoiceSampleLibrary::setPreferred(QMap<QString, QUuid> preferred) {
    // Emits only when the map really differs.
    if (preferred_ == preferred) return;
    preferred_ = std::move(preferred);
    emit preferredSampleIDsBySpeakerChanged();
}

} // namespace quillon
