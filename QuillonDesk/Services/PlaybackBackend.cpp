/*
 * Sets QT_MEDIA_BACKEND to `name`, replacing any value the environment held.
 */
#include "QuillonDesk/Services/PlaybackBackend.h"

#include <cstdlib>

namespace quillon {

void PlaybackBackend::select() { ::setenv("QT_MEDIA_BACKEND", name, 1); }

} // namespace quillon
