#pragma once

namespace quillon {

/// Sound written into a PulseAudio stream that has failed is discarded, instead of failing.
///
/// Qt 6.4's PulseAudio output takes the sound engine's lock for each write and gives it back only
/// when the write succeeds. Once the sound server has gone away, or the output the stream played
/// through has been removed, the stream has failed and every write fails with it: the media
/// player's render thread then keeps the lock for good, PulseAudio's own thread waits for it
/// forever, and the next call that needs it (tearing the player down, pausing, quitting) waits
/// with them. A write into a dead stream can only be lost anyway; reporting it as written lets the
/// caller give the lock back. Streams that work are written as before.
///
/// The two libpulse calls are defined here and exported from every executable that links the
/// application (see QuillonDesk/CMakeLists.txt), so the dynamic linker binds Qt's calls to them;
/// they forward everything else to libpulse.
class DeadSoundStreamWrites {
  public:
    /// Whether Qt's calls reach this guard in this process: the executable exports it.
    static bool active();
};

} // namespace quillon
