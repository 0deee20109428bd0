#pragma once

#include "QuillonDesk/Settings/ModelLibraryRowState.h"

#include <QObject>
#include <QString>

#include <memory>
#include <vector>

namespace quillon {

class AppModel;
class RoadTask;

/// What the Models tab shows and does: every model and engine the application downloads, in
/// sections, each row with its own download, use, cancel and delete; and a refresh of the Whisper
/// models each time the tab is shown. Downloads and installations run on roads of the application
/// model and outlive the window; only their rows' "Cancel" stops them. Deletions are never
/// confirmed and their errors are dropped: the row stays as the service leaves it.
/// GUI thread only.
class ModelLibraryModel : public QObject {
    Q_OBJECT
public:
    struct Section {
        QString header;
        std::vector<ModelLibraryRowState> rows;
    };

    explicit ModelLibraryModel(AppModel &model, QObject *parent = nullptr);
    ~ModelLibraryModel() override;

    /// "AI summaries and proofreading", "Neural speech synthesis", "Saved Chatterbox voices" (only
    /// with samples), "Speaker detection", "Whisper transcription".
    std::vector<Section> sections() const;
    bool isDiscoveringModels() const;
    /// Where everything is kept, with the home folder written as "~".
    QString footerText() const;

    /// The tab was shown: the Whisper models on offer are asked for again.
    void appear();
    /// The tab went away: that question is dropped.
    void disappear();

    /// The state area's buttons and the delete menu of one row.
    void download(const ModelLibraryRowState &row);
    void cancel(const ModelLibraryRowState &row);
    void use(const ModelLibraryRowState &row);
    void remove(const ModelLibraryRowState &row);

    bool isSpeakerDownloadConfirmationPresented() const { return confirmationPresented_; }
    void answerSpeakerDownloadConfirmation(bool download);

signals:
    /// A row's state or the set of rows changed.
    void changed();
    void speakerDownloadConfirmationChanged(bool presented);

private:
    void setConfirmationPresented(bool presented);

    AppModel &model_;
    std::shared_ptr<RoadTask> refresh_;
    bool confirmationPresented_ = false;
};

} // namespace quillon
