#pragma once

#include <cstddef>

namespace platform::ml {

/// The process-wide settings of the C library's allocator that model calls need for a steady speed.
///
/// With the allocator's defaults, a freed buffer of more than 128 KiB goes back to the system and
/// the next call's buffer of the same size is mapped afresh, paying a page fault for every 4 KiB it
/// touches; the allocator then raises that limit on its own, step by step and per arena, so a
/// process switches between that slow regime and a fast one depending on what it freed before.
/// Model calls allocate and free buffers of a few MiB many times a second (LibTorch's own
/// intermediates included, which no buffer reuse on our side can reach), and long files free
/// chunks on other threads than the ones that made them, which the moving limits turn into
/// hundreds of MiB of freed memory held by the process.
///
/// Fixed limits end both: buffers below `mappedAboveBytes` are kept and handed out again (no page
/// faults in steady state), larger ones (a whole file's samples) still go back to the system at
/// once, and at most `trimAboveBytes` of free memory is kept at the top of a heap.
class ProcessAllocator {
public:
    static constexpr std::size_t mappedAboveBytes = std::size_t(32) << 20;
    static constexpr std::size_t trimAboveBytes = std::size_t(128) << 20;

    /// Applies the limits above; call it once, first thing in main, before other threads start.
    /// Returns false when the C library refused them (the process then keeps its defaults).
    static bool applyModelCallSettings();
};

} // namespace platform::ml
