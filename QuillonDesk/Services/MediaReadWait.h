#pragma once

namespace quillon {

/// Whether a media player of this process waits for its media file to answer a read.
///
/// Qt 6.4's FFmpeg backend reads the media on a thread of its own, named "Demuxer", and nothing
/// it reports tells a disk that does not answer from a sound output that takes nothing: in both
/// the position stands still. The system does tell: the thread is inside a read-like system call,
/// where a demuxer that keeps up waits on a lock instead. Reading that costs a few small reads of
/// the process's own /proc entries and never waits.
class MediaReadWait {
  public:
    static bool isWaiting();
};

} // namespace quillon
