#pragma once

namespace platform::ml {

/// How many threads the predictions of the calling thread may use inside LibTorch (its intra-op
/// threads). LibTorch sizes every thread's pool for the whole machine, so N threads predicting at
/// once would ask for N times the cores. Work that runs predicting threads side by side gives each
/// its share instead: N threads × their intra-op threads then stay within the cores.
class PredictionThreads {
public:
    /// The machine's hardware threads, at least 1.
    static int machineThreads();
    /// The calling thread's share: what `limitThisThread` gave it, else every hardware thread.
    static int forThisThread();
    /// Gives the calling thread a share of `threads` (at least 1): its predictions use at most that
    /// many intra-op threads, and never more than LibTorch would use on this thread by itself.
    static void limitThisThread(int threads);
};

} // namespace platform::ml
