/*
 * Backs the Models tab. It collects row states for every downloadable model and engine into
 * ordered sections, and turns each row's buttons into calls on the application model's services.
 * Many service signals are forwarded into a single changed() signal, so a view can rebuild from
 * sections() whenever anything moves. Downloads and installations start on application-model roads
 * that this object does not keep. The only road it keeps is the Whisper model refresh (refresh_),
 * started by appear() and cancelled by disappear() or the destructor. A speaker-model download
 * first raises a confirmation flag, which a view presents and later answers.
 */
#include "QuillonDesk/Settings/ModelLibraryModel.h"

#include "QuillonDesk/AI/LocalLanguageModelService.h"
#include "QuillonDesk/App/AppModel.h"
#include "QuillonDesk/Services/SpeakerDiarizationService.h"
#include "QuillonDesk/Services/WhisperService.h"
#include "QuillonDesk/Sheets/ViewRoad.h"
#include "QuillonDesk/Speech/KokoroSpeechService.h"
#include "QuillonDesk/Speech/NeuralSpeechService.h"
#include "QuillonDesk/Speech/VoiceSampleLibrary.h"

#include <QDir>

namespace quillon {
namespace {

// A linear search that returns a pointer into items, or null when no element's key equals id. The
// pointer is usable only while that container lives. The savedSample case of remove() keeps its
// sample list in a local, which holds the list through the delete.
template <typename Items, typename Key>
auto findByID(const Items &items, const QString &id, Key key) -> const typename Items::value_type * {
    for (const auto &item : items)
        if (key(item) == id)
            return &item;
    return nullptr;
}

/// A delete the row offers: a failure leaves the item as it is and says nothing.
template <typename Delete> void quietly(Delete remove) {
    // Any exception from the delete is swallowed. remove() still emits changed() afterwards, so
    // the row is rebuilt from whatever state the service left.
    try {
        remove();
    } catch (...) {
    }
}

} // namespace

ModelLibraryModel::ModelLibraryModel(AppModel &model, QObject *parent) : QObject(parent), model_(model) {
    // Every connection uses this object as its context, so all of them drop when it is destroyed.
    const auto refresh = [this] { emit changed(); };
    connect(&model_, &AppModel::aiTextEngineChanged, this, refresh);
    LocalLanguageModelService &language = model_.localLanguageModelService();
    connect(&language, &LocalLanguageModelService::downloadingModelIDChanged, this, refresh);
    connect(&language, &LocalLanguageModelService::progressChanged, this, refresh);
    connect(&language, &LocalLanguageModelService::stageChanged, this, refresh);
    connect(&language, &LocalLanguageModelService::downloadErrorsChanged, this, refresh);
    connect(&language, &LocalLanguageModelService::selectedModelIDChanged, this, refresh);
    connect(&language, &LocalLanguageModelService::installedModelsChanged, this, refresh);
    // The casts give the initializer list one common element type, so both speech services are
    // wired through the same loop.
    for (SpeechEngineService *engine : {static_cast<SpeechEngineService *>(&model_.kokoroSpeechService()),
                                        static_cast<SpeechEngineService *>(&model_.neuralSpeechService())}) {
        connect(engine, &SpeechEngineService::isInstallingChanged, this, refresh);
        connect(engine, &SpeechEngineService::progressChanged, this, refresh);
        connect(engine, &SpeechEngineService::stageChanged, this, refresh);
        connect(engine, &SpeechEngineService::lastErrorChanged, this, refresh);
    }
    connect(&model_.voiceSampleLibrary(), &VoiceSampleLibrary::samplesChanged, this, refresh);
    SpeakerDiarizationService &speakers = model_.speakerService();
    connect(&speakers, &SpeakerDiarizationService::modelPathChanged, this, refresh);
    connect(&speakers, &SpeakerDiarizationService::downloadProgressChanged, this, refresh);
    connect(&speakers, &SpeakerDiarizationService::lastErrorChanged, this, refresh);
    connect(&speakers, &SpeakerDiarizationService::isEnabledChanged, this, refresh);
    WhisperService &whisper = model_.whisperService();
    connect(&whisper, &WhisperService::installedModelsChanged, this, refresh);
    connect(&whisper, &WhisperService::downloadProgressChanged, this, refresh);
    connect(&whisper, &WhisperService::downloadErrorsChanged, this, refresh);
    connect(&whisper, &WhisperService::selectedModelIDChanged, this, refresh);
    connect(&whisper, &WhisperService::availableModelIDsChanged, this, refresh);
    connect(&whisper, &WhisperService::isDiscoveringModelsChanged, this, refresh);
}

// Cancels a Whisper refresh that is still running, so a road started by this object does not stay
// tracked after it is gone.
ModelLibraryModel::~ModelLibraryModel() { disappear(); }

// Section order is fixed: language models, speech synthesis, saved voices, speaker detection,
// Whisper. The saved-voices section is left out entirely when there are no samples. Whisper rows
// follow availableModels(), so they change after a refresh.
std::vector<ModelLibraryModel::Section> ModelLibraryModel::sections() const {
    std::vector<Section> sections;
    Section language{QStringLiteral("AI summaries and proofreading"), {}};
    for (const LocalLanguageModelDescriptor &descriptor : LocalLanguageModelDescriptor::catalog())
        language.rows.push_back(ModelLibraryRowState::languageModel(model_, descriptor));
    sections.push_back(std::move(language));
    sections.push_back({QStringLiteral("Neural speech synthesis"),
                        {ModelLibraryRowState::kokoro(model_), ModelLibraryRowState::neural(model_)}});
    const QList<SavedVoiceSample> samples = model_.voiceSampleLibrary().samples();
    if (!samples.isEmpty()) {
        Section saved{QStringLiteral("Saved Chatterbox voices"), {}};
        for (const SavedVoiceSample &sample : samples)
            saved.rows.push_back(ModelLibraryRowState::savedSample(sample));
        sections.push_back(std::move(saved));
    }
    sections.push_back({QStringLiteral("Speaker detection"), {ModelLibraryRowState::speaker(model_)}});
    Section whisper{QStringLiteral("Whisper transcription"), {}};
    for (const WhisperModelDescriptor &descriptor : model_.whisperService().availableModels())
        whisper.rows.push_back(ModelLibraryRowState::whisper(model_, descriptor));
    sections.push_back(std::move(whisper));
    return sections;
}

bool ModelLibraryModel::isDiscoveringModels() const { return model_.whisperService().isDiscoveringModels(); }

QString ModelLibraryModel::footerText() const {
    // cleanPath removes duplicate and trailing separators before the comparison. For example, a
    // home of "/home/user" turns "/home/user/.local/share/app/" into "~/.local/share/app".
    QString folder = QDir::cleanPath(model_.paths().dataRoot);
    const QString home = QDir::homePath();
    // Requiring a separator after home keeps a sibling such as "/home/user2/x" from being
    // shortened. A data root equal to home becomes just "~".
    if (folder == home || folder.startsWith(home + QLatin1Char('/')))
        folder = QLatin1Char('~') + folder.mid(home.size());
    return QStringLiteral("Saved in ") + folder;
}

void ModelLibraryModel::appear() {
    // One question per showing: the service itself ignores a second one while the first runs.
    WhisperService *whisper = &model_.whisperService();
    disappear();
    // The road captures the service pointer rather than this, and passes the road's stop token
    // into refreshAvailableModels.
    refresh_ = model_.startViewRoad([whisper](std::stop_token stop) { whisper->refreshAvailableModels(stop); });
}

void ModelLibraryModel::disappear() {
    // The handle is cleared before cancel() is called, so a re-entrant disappear() finds nothing
    // left to cancel.
    if (refresh_)
        std::exchange(refresh_, nullptr)->cancel();
}

void ModelLibraryModel::download(const ModelLibraryRowState &row) {
    switch (row.kind) {
    case ModelLibraryRowState::Kind::languageModel:
        // An ID missing from the catalogue does nothing. The download itself runs inside the
        // language model service.
        if (const auto *descriptor = findByID(LocalLanguageModelDescriptor::catalog(), row.id,
                                              [](const auto &entry) { return entry.id; }))
            model_.localLanguageModelService().startDownload(*descriptor);
        break;
    case ModelLibraryRowState::Kind::kokoro: {
        KokoroSpeechService *service = &model_.kokoroSpeechService();
        // This road is not kept. Only the service's own cancel(), reached through the row's Cancel
        // button, can stop it.
        ViewRoad::start(model_, [service](std::stop_token stop) { service->install(stop); });
        break;
    }
    case ModelLibraryRowState::Kind::neural: {
        NeuralSpeechService *service = &model_.neuralSpeechService();
        ViewRoad::start(model_, [service](std::stop_token stop) { service->install(stop); });
        break;
    }
    // Only raises the question here. The actual download starts in
    // answerSpeakerDownloadConfirmation when the answer is yes.
    case ModelLibraryRowState::Kind::speaker: setConfirmationPresented(true); break;
    case ModelLibraryRowState::Kind::whisper:
        if (const auto *descriptor =
                findByID(WhisperService::modelCatalog(), row.id, [](const auto &entry) { return entry.id; })) {
            WhisperService *service = &model_.whisperService();
            // The descriptor is copied into the lambda, so the road holds its own value instead of
            // a pointer into the catalogue.
            const WhisperModelDescriptor chosen = *descriptor;
            ViewRoad::start(model_, [service, chosen](std::stop_token stop) { service->downloadModel(chosen, stop); });
        }
        break;
    case ModelLibraryRowState::Kind::savedSample: break;
    }
}

void ModelLibraryModel::cancel(const ModelLibraryRowState &row) {
    switch (row.kind) {
    // The row shows a download: a summary or proofreading that runs meanwhile is not its to stop.
    case ModelLibraryRowState::Kind::languageModel: model_.localLanguageModelService().cancelDownload(); break;
    case ModelLibraryRowState::Kind::kokoro: model_.kokoroSpeechService().cancel(); break;
    case ModelLibraryRowState::Kind::neural: model_.neuralSpeechService().cancel(); break;
    // These kinds have no cancel action here, so the request is ignored.
    case ModelLibraryRowState::Kind::speaker:
    case ModelLibraryRowState::Kind::whisper:
    case ModelLibraryRowState::Kind::savedSample: break;
    }
}

void ModelLibraryModel::use(const ModelLibraryRowState &row) {
    switch (row.kind) {
    case ModelLibraryRowState::Kind::languageModel:
        // The chosen model is at once the one in use.
        model_.localLanguageModelService().setSelectedModelID(row.id);
        model_.setAITextEngine(AITextEngine::downloaded);
        break;
    case ModelLibraryRowState::Kind::whisper: model_.whisperService().setSelectedModelID(row.id); break;
    // Every other kind has no "use" action.
    default: break;
    }
}

void ModelLibraryModel::remove(const ModelLibraryRowState &row) {
    switch (row.kind) {
    case ModelLibraryRowState::Kind::languageModel:
        if (const auto *descriptor = findByID(LocalLanguageModelDescriptor::catalog(), row.id,
                                              [](const auto &entry) { return entry.id; }))
            quietly([&] { model_.localLanguageModelService().deleteModel(*descriptor); });
        break;
    case ModelLibraryRowState::Kind::kokoro: quietly([&] { model_.kokoroSpeechService().removeInstallation(); }); break;
    case ModelLibraryRowState::Kind::neural: quietly([&] { model_.neuralSpeechService().removeInstallation(); }); break;
    case ModelLibraryRowState::Kind::speaker: quietly([&] { model_.speakerService().deleteModel(); }); break;
    case ModelLibraryRowState::Kind::whisper:
        if (const auto *descriptor =
                findByID(WhisperService::modelCatalog(), row.id, [](const auto &entry) { return entry.id; }))
            quietly([&] { model_.whisperService().deleteModel(*descriptor); });
        break;
    case ModelLibraryRowState::Kind::savedSample: {
        // The local copy holds the list that findByID's pointer refers to until deleteSample has
        // run.
        const QList<SavedVoiceSample> samples = model_.voiceSampleLibrary().samples();
        if (const auto *sample = findByID(samples, row.id, [](const SavedVoiceSample &entry) {
                return entry.id.toString(QUuid::WithoutBraces);
            }))
            quietly([&] { model_.voiceSampleLibrary().deleteSample(*sample); });
        break;
    }
    }
    // Deleting changes the disk, which no service announces for every item.
    emit changed();
}

void ModelLibraryModel::answerSpeakerDownloadConfirmation(bool download) {
    // The flag is cleared before any download starts, so views see the question closed whichever
    // way it was answered.
    setConfirmationPresented(false);
    if (download)
        model_.downloadSpeakerModel();
}

void ModelLibraryModel::setConfirmationPresented(bool presented) {
    // Repeating the current value emits nothing, so followers are told only about real changes.
    if (presented == confirmationPresented_)
        return;
    confirmationPresented_ = presented;
    emit speakerDownloadConfirmationChanged(presented);
}

} // namespace quillon
