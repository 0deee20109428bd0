#pragma once

#include <QDateTime>
#include <QMetaType>
#include <QString>
#include <QUuid>

namespace quillon {

/// One voice clip the user saved for the Chatterbox engine to imitate.
struct SavedVoiceSample {
    QUuid id;
    QString name;       ///< display name
    QString filename;   ///< the clip's file in the library folder: "<UUID>.<extension>"
    QDateTime createdAt;

    bool operator==(const SavedVoiceSample &) const = default;
};

} // namespace quillon

Q_DECLARE_METATYPE(quillon::SavedVoiceSample)
