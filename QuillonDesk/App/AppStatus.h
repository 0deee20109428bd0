#pragma once

#include <QMetaType>
#include <QString>

#include <optional>

namespace quillon {

/// What the application model is doing, as the main window shows it. Known to the model as
/// `AppModel::Status`.
struct AppStatus {
    enum class Kind {
        /// A preparatory step runs; `message` says which and ends with "…".
        preparing,
        /// Recognition runs, with an optional completed fraction.
        transcribing,
        /// The last job failed; `message` is shown to the user.
        failed,
        idle,
        /// Live capture with preview text.
        recording,
        /// Live capture whose preview recognition has ended.
        recordingWithoutPreview,
    };

    Kind kind = Kind::idle;
    QString message;
    std::optional<double> fraction;

    static AppStatus preparing(const QString &message) { return {Kind::preparing, message, std::nullopt}; }
    static AppStatus transcribing(std::optional<double> fraction = std::nullopt) {
        return {Kind::transcribing, {}, fraction};
    }
    static AppStatus failed(const QString &message) { return {Kind::failed, message, std::nullopt}; }
    static AppStatus idle() { return {}; }
    static AppStatus recording() { return {Kind::recording, {}, std::nullopt}; }
    static AppStatus recordingWithoutPreview() { return {Kind::recordingWithoutPreview, {}, std::nullopt}; }

    /// Same case and equal payloads; two absent fractions are equal, an absent and a present one not.
    bool operator==(const AppStatus &other) const = default;

    bool isIdle() const { return kind == Kind::idle; }
    bool isFailed() const { return kind == Kind::failed; }
    /// Work is going on: anything but idle and failed (what the Cancel command is enabled for).
    bool isBusy() const { return kind != Kind::idle && kind != Kind::failed; }
};

/// "preparing(Reading audio file…)", "idle" and so on, for logs and test messages.
QString describe(const AppStatus &status);

} // namespace quillon

Q_DECLARE_METATYPE(quillon::AppStatus)
