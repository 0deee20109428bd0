#include "platform/ml/PredictionThreads.h"

#include <ATen/Parallel.h>
#include <gtest/gtest.h>

#include <thread>

using platform::ml::PredictionThreads;

// A thread's share limits LibTorch's intra-op threads on that thread only: a thread without one
// keeps LibTorch's own size, and a share never raises it above that size nor below one thread.
TEST(PredictionThreads, AThreadsShareLimitsItsOwnIntraOpThreads) {
    int unlimited = 0, unlimitedShare = 0, limited = 0, limitedShare = 0;
    std::thread([&] {
        unlimitedShare = PredictionThreads::forThisThread();
        unlimited = at::get_num_threads();
    }).join();
    std::thread([&] {
        PredictionThreads::limitThisThread(1);
        limitedShare = PredictionThreads::forThisThread();
        limited = at::get_num_threads();
    }).join();
    EXPECT_EQ(unlimitedShare, PredictionThreads::machineThreads());
    EXPECT_GE(unlimited, 1);
    EXPECT_EQ(limitedShare, 1);
    EXPECT_EQ(limited, 1);

    std::thread([&] {
        PredictionThreads::limitThisThread(0);
        EXPECT_EQ(PredictionThreads::forThisThread(), 1);
        PredictionThreads::limitThisThread(10000);
        EXPECT_EQ(at::get_num_threads(), unlimited);
    }).join();
}
