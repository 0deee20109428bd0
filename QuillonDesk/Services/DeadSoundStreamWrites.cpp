#include "QuillonDesk/Services/DeadSoundStreamWrites.h"

#include <pulse/stream.h>

#include <dlfcn.h>

#include <vector>

namespace {

using BeginWrite = int (*)(pa_stream *, void **, size_t *);
using Write = int (*)(pa_stream *, const void *, size_t, pa_free_cb_t, int64_t, pa_seek_mode_t);

/// libpulse's own definitions, behind ours.
BeginWrite libpulseBeginWrite() {
    static const auto function = reinterpret_cast<BeginWrite>(::dlsym(RTLD_NEXT, "pa_stream_begin_write"));
    return function;
}

Write libpulseWrite() {
    static const auto function = reinterpret_cast<Write>(::dlsym(RTLD_NEXT, "pa_stream_write"));
    return function;
}

/// Where sound for a dead stream goes: one buffer per writing thread, grown to the largest write.
thread_local std::vector<char> discarded;

constexpr size_t anyLength = 64 * 1024;

bool isDead(pa_stream *stream) {
    // Reading the state takes no lock and touches nothing the stream's thread changes without one:
    // the caller holds the sound engine's lock, under which the state changes.
    const pa_stream_state_t state = pa_stream_get_state(stream);
    return state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED;
}

} // namespace

extern "C" __attribute__((visibility("default"))) int pa_stream_begin_write(pa_stream *stream, void **data,
                                                                            size_t *length) {
    if (stream && data && length && isDead(stream)) {
        if (*length == 0 || *length == size_t(-1)) *length = anyLength;
        if (discarded.size() < *length) discarded.resize(*length);
        *data = discarded.data();
        return 0;
    }
    const BeginWrite forward = libpulseBeginWrite();
    return forward ? forward(stream, data, length) : -1;
}

extern "C" __attribute__((visibility("default"))) int pa_stream_write(pa_stream *stream, const void *data,
                                                                      size_t length, pa_free_cb_t free, int64_t offset,
                                                                      pa_seek_mode_t seek) {
    const bool intoDiscarded = !discarded.empty() && data == discarded.data();
    if (stream && (intoDiscarded || isDead(stream))) {
        if (free && !intoDiscarded) free(const_cast<void *>(data));
        return 0;
    }
    const Write forward = libpulseWrite();
    return forward ? forward(stream, data, length, free, offset, seek) : -1;
}

namespace quillon {

bool DeadSoundStreamWrites::active() {
    // The dynamic linker resolves the name to the first definition in the process: ours when the
    // executable exports it.
    return ::dlsym(RTLD_DEFAULT, "pa_stream_begin_write") == reinterpret_cast<void *>(&::pa_stream_begin_write);
}

} // namespace quillon
