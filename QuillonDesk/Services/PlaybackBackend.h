#pragma once

namespace quillon {

/// The Qt Multimedia backend the player runs on: Qt's FFmpeg backend.
///
/// The application keeps media of every kind FFmpeg reads: imports of any audio or video format
/// the import decodes (MPEG transport streams among them), and its own live recordings, which are
/// CAF files. Qt's other backend on Linux, GStreamer, finds no CAF demuxer in any of Debian's
/// plugin sets and reads transport streams only with the "bad" set; the FFmpeg backend reads
/// through the same FFmpeg libraries as the import, so whatever was imported plays. Debian ships it
/// beside the GStreamer one in libqt6multimedia6, but Qt 6.4 loads GStreamer unless told otherwise.
class PlaybackBackend {
public:
    /// The backend's name as Qt Multimedia's `QT_MEDIA_BACKEND` takes it.
    static constexpr const char *name = "ffmpeg";

    /// Makes Qt Multimedia load this backend in this process, whatever the environment asked
    /// for. Call it before the QApplication exists, while the process has no other thread: it
    /// changes the process's environment.
    static void select();
};

} // namespace quillon
