#include "platform/ml/PredictionThreads.h"

#include <ATen/Parallel.h>
#include <omp.h>

#include <algorithm>
#include <thread>

namespace platform::ml {

namespace {

thread_local int share = 0;           // 0: no share given, the whole machine
thread_local int torchOwnThreads = 0; // LibTorch's own intra-op size for this thread, once read

} // namespace

int PredictionThreads::machineThreads() {
    const unsigned count = std::thread::hardware_concurrency();
    return count == 0 ? 1 : int(count);
}

int PredictionThreads::forThisThread() {
    return share > 0 ? share : machineThreads();
}

void PredictionThreads::limitThisThread(int threads) {
    share = std::max(1, threads);
    if (torchOwnThreads == 0) {
        // LibTorch sets a thread's size on the thread's first parallel work; doing it now keeps it
        // from overwriting the limit later.
        at::internal::lazy_init_num_threads();
        torchOwnThreads = std::max(1, omp_get_max_threads());
    }
    // The size is per thread in OpenMP, which LibTorch's parallel work uses here.
    omp_set_num_threads(std::min(share, torchOwnThreads));
}

} // namespace platform::ml
