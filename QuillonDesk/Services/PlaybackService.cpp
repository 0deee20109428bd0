#include "QuillonDesk/Services/PlaybackService.h"

namespace quillon {

PlaybackService::PlaybackService(PlayerFactory makePlayer, QObject *parent) : QObject(parent), makePlayer_(std::move(makePlayer)) {}
PlaybackService::~PlaybackService() = default;
void PlaybackService::setPlaybackRate(float) {}
void PlaybackService::load(const QUuid &, const QUrl &, double) {}
void PlaybackService::unload() {}
void PlaybackService::pause() {}
void PlaybackService::togglePlayback(const QUuid &, const QUrl &, double) {}
void PlaybackService::play(const QUuid &, const QUrl &, double, double) {}
void PlaybackService::seek(double) {}

} // namespace quillon
