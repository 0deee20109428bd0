#include "QuillonDesk/Speech/VoiceSampleLibrary.h"

#include <stdexcept>

namespace quillon {

VoiceSampleLibrary::VoiceSampleLibrary(std::optional<QString> directory, QObject *parent) : QObject(parent) {
    directory_ = directory.value_or(QString());
}

std::optional<QUuid> VoiceSampleLibrary::preferredSampleID(const QString &) const { return std::nullopt; }
void VoiceSampleLibrary::setPreferredSample(const std::optional<QUuid> &, const QString &) {}
std::optional<QString> VoiceSampleLibrary::filePath(const QUuid &) const { return std::nullopt; }
SavedVoiceSample VoiceSampleLibrary::importSample(const QString &, const QString &) { throw std::logic_error("not built yet"); }
void VoiceSampleLibrary::deleteSample(const SavedVoiceSample &) { throw std::logic_error("not built yet"); }

} // namespace quillon
