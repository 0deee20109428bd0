#pragma once

#include <cstddef>

namespace platform::ml {

/// The process-wide settings of the C library's allocator that model calls need for a steady speed.
///
/// With the allocator's defaults a freed buffer above 128 KiB goes back to the system, and the next
/// call's buffer of that size is mapped afresh and pays a page fault for every 4 KiB it touches; the
/// allocator then raises that limit on its own, step by step, so one process switches between a slow
/// and a fast regime depending on what it happened to free before. Model calls allocate and free
/// buffers of a few MiB many times a second, most of them LibTorch's own intermediates.
///
/// Fixed limits end that: a freed buffer below `mappedAboveBytes` stays with the allocator and is
/// handed out again (no page faults once a run of calls is under way), a larger one (a whole file's
/// samples) goes back to the system at once, and at most `trimAboveBytes` of free memory is kept at
/// the top of the main heap. Buffers of our own are not kept between calls: held across calls that
/// run on changing threads, they split the free memory over the allocator's per-thread arenas.
/// LibTorch's large buffers go through `TensorBufferCache`, which the settings install too: fixed
/// limits alone let the main heap fragment and grow with every call in some runs.
class ProcessAllocator {
  public:
    static constexpr std::size_t mappedAboveBytes = std::size_t(32) << 20;
    static constexpr std::size_t trimAboveBytes = std::size_t(128) << 20;

    /// Applies the limits above and installs the tensor buffer cache; call it once, first thing in main, before other
    /// threads start. Returns false when the C library refused them (the process then keeps its defaults).
    static bool applyModelCallSettings();

    /// Hands every free page the allocator keeps back to the system: the free memory at the top of
    /// the main heap that the limits above let it keep, and the free memory of the per-thread
    /// arenas, which a thread that has ended leaves behind until another thread happens to reuse
    /// its arena. For the end of a long job (an import, a recording) that ran on threads of its
    /// own: its buffers are freed by then, and without this the process keeps their pages for good.
    /// Any thread; it costs a walk over the free memory, a few milliseconds.
    static void releaseFreeMemory();
};

} // namespace platform::ml
