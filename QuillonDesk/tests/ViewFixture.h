#pragma once

#include "AppModelFixture.h"
#include "CopyVolume.h"
#include "QStringPrinting.h"

#include "QuillonDesk/Services/Player.h"
#include "QuillonDesk/Views/MainWindow.h"

#include <QMediaPlayer>
#include <QWidget>

#include <atomic>
#include <memory>

namespace quillon::tests {

/// A media player that plays nothing: the test moves its position and reads what was asked of it.
class ScriptedPlayer : public Player {
public:
    QUrl url;
    bool playing = false;
    float rate = 1;
    double position = 0;
    std::optional<double> length;
    std::optional<QString> error;

    void load(const QUrl &media) override { url = media; }
    void pause() override { playing = false; }
    void playImmediately(float playRate) override {
        playing = true;
        rate = playRate;
    }
    void setRate(float playRate) override { rate = playRate; }
    void seek(double seconds) override { position = seconds; }
    double currentTime() const override { return position; }
    std::optional<double> itemDuration() const override { return length; }
    std::optional<QString> itemError() const override { return error; }
    void setTimeObserver(std::function<void(double)> observer) override { timeObserver_ = std::move(observer); }
    void removeTimeObserver() override { timeObserver_ = nullptr; }
    void setEndObserver(std::function<void()> observer) override { endObserver_ = std::move(observer); }
    void removeEndObserver() override { endObserver_ = nullptr; }
    /// The real player the video panel draws through, when the test gives the player one.
    QObject *videoSource() override { return picture.get(); }

    std::unique_ptr<QMediaPlayer> picture;

    /// The player reports `seconds` as its position, as it does every 0.1 s while loaded.
    void tick(double seconds) {
        position = seconds;
        if (timeObserver_)
            timeObserver_(seconds);
    }

private:
    std::function<void(double)> timeObserver_;
    std::function<void()> endObserver_;
};

/// A speaker service whose model download makes a folder at once, or when the test lets it.
class LocalSpeakerService : public FakeSpeakerService {
public:
    using FakeSpeakerService::FakeSpeakerService;
    std::atomic<bool> release = true;
    std::atomic<int> downloads = 0;
    /// When unset, the hub answers that it offers no speaker models (HTTP 404), as it does for
    /// repositories it does not show.
    std::atomic<bool> offered = true;

protected:
    std::optional<std::filesystem::path> downloadSpeakerModels(const voxtrel::PyannoteConfig &,
                                                               std::stop_token stop) override;
};

/// The application model over fake services with the real playback service on a scripted player
/// and a speaker service that downloads at once, and the main window on top.
class ViewTest : public AppModelTest {
protected:
    ViewTest();
    ~ViewTest() override;

    void adjustServices(AppServices &services) override;

    /// The main window over `model()`, shown and laid out.
    MainWindow &window();
    /// The window's widget (or other object) named `name`; fails the test when there is none.
    template <typename T = QWidget> T *find(const QString &name) {
        T *found = window().findChild<T *>(name);
        EXPECT_NE(found, nullptr) << "no " << name.toStdString();
        return found;
    }

    /// Stores `documents` in the model and selects the first, with the window open.
    void show(std::vector<TranscriptDocument> documents);
    /// A document with segments starting at `starts`, each with a text, spoken in turn by
    /// Speaker 1, 2 and 3.
    static TranscriptDocument documentStartingAt(const QString &title, const std::vector<double> &starts);
    /// `count` start times, `seconds` apart from 0: a transcript long enough to scroll.
    static std::vector<double> startsEvery(double seconds, int count);
    /// A real (silent) audio file in the temporary folder, as a media location.
    QUrl mediaFile(const std::string &name);
    /// Imports `file` the way the user does: Ctrl+O and the file chosen in the dialog.
    void importWithTheDialog(const QString &file);
    /// Waits until the model's current job has ended; false when it runs on past a generous time.
    bool waitForCurrentTask();
    /// The player the playback service made for its last load (null before).
    ScriptedPlayer *player() const { return player_; }

    std::shared_ptr<PlaybackService> playbackService;
    std::shared_ptr<LocalSpeakerService> speakerService;
    /// Whether the players made from now on have a real (unloaded) media player to draw video
    /// through, as the application's player has.
    bool playersDrawVideo = false;
    /// The data folder's volume as the copies for playback see it: its free room, and a hold on
    /// the copy being made.
    std::shared_ptr<CopyVolume> copyVolume = std::make_shared<CopyVolume>();
    /// What the toolbar is told of the system language model.
    LocalAIAvailability systemModelAvailability = LocalAIAvailability::deviceNotEligible;

private:
    ScriptedPlayer *player_ = nullptr;
    std::unique_ptr<MainWindow> window_;
};

} // namespace quillon::tests
