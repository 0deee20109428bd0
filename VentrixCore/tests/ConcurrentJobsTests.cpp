/*
 * Tests the cancellation helpers and ConcurrentJobs::run, which calls a job for each index from 0
 * to count-1, running no more than the bound at once, and returns the results in index order.
 * Cases cover result order, the concurrency bound, an empty batch, the first job error reaching
 * the caller while the other jobs get a stop request, and cancellation through a caller's stop
 * token, whether it is already set or set mid-batch.
 */
#include "VentrixCore/Core/ConcurrentJobs.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

using ventrix::CancellationError;
using ventrix::ConcurrentJobs;

TEST(CancellationTest, ThrowsOnlyAfterAStopRequest) {
    std::stop_source source;
    EXPECT_NO_THROW(ventrix::throwIfCancelled(source.get_token()));
    // A default stop_token has no stop source and can never be stopped, so it never throws.
    EXPECT_NO_THROW(ventrix::throwIfCancelled(std::stop_token()));
    source.request_stop();
    EXPECT_THROW(ventrix::throwIfCancelled(source.get_token()), CancellationError);
    EXPECT_TRUE(ventrix::isCancellation(std::make_exception_ptr(CancellationError())));
    EXPECT_FALSE(ventrix::isCancellation(std::make_exception_ptr(std::runtime_error("x"))));
    // A null exception_ptr does not count as a cancellation.
    EXPECT_FALSE(ventrix::isCancellation(nullptr));
}

TEST(ConcurrentJobsTest, ResultsComeBackInInputOrderWhateverTheFinishingOrder) {
    // Index 0 sleeps 4.8 ms and index 15 only 0.3 ms, so jobs finish roughly in reverse order, yet
    // results[i] must still be i*i.
    auto results = ConcurrentJobs::run(16, 4, [](std::size_t index, std::stop_token) {
        // Early indexes finish last.
        std::this_thread::sleep_for(std::chrono::microseconds((16 - index) * 300));
        return std::to_string(index * index);
    });
    ASSERT_EQ(results.size(), 16u);
    for (std::size_t i = 0; i < results.size(); ++i) {
        EXPECT_EQ(results[i], std::to_string(i * i));
    }
}

TEST(ConcurrentJobsTest, NeverRunsMoreJobsAtOnceThanTheBound) {
    for (std::size_t bound : {1u, 2u, 3u}) {
        std::atomic<int> running{0};
        std::atomic<int> peak{0};
        ConcurrentJobs::run(12, bound, [&](std::size_t, std::stop_token) {
            // The loop raises peak to now unless another thread has already stored a higher value;
            // a failed exchange reloads seen. The 2 ms sleep keeps jobs overlapping so the peak
            // can reach the bound.
            int now = ++running;
            int seen = peak.load();
            while (now > seen && !peak.compare_exchange_weak(seen, now)) {
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            --running;
        });
        EXPECT_LE(peak.load(), static_cast<int>(bound)) << "bound " << bound;
        EXPECT_GE(peak.load(), 1);
    }
}

TEST(ConcurrentJobsTest, EmptyBatchRunsNothing) {
    // A count of zero returns an empty vector.
    auto results = ConcurrentJobs::run(0, 4, [](std::size_t, std::stop_token) { return 1; });
    EXPECT_TRUE(results.empty());
}

TEST(ConcurrentJobsTest, FirstErrorWinsAndStopsTheOtherJobs) {
    std::atomic<int> started{0};
    std::atomic<int> sawStop{0};
    try {
        // Job 2 throws while the others poll their token for up to 2000 × 100 µs, then throw
        // CancellationError; the caller must receive job 2's runtime_error, not a cancellation.
        ConcurrentJobs::run(200, 3, [&](std::size_t index, std::stop_token stop) {
            ++started;
            if (index == 2) {
                throw std::runtime_error("job 2 failed");
            }
            // The others wait for the stop request and then report cancellation.
            for (int i = 0; i < 2000 && !stop.stop_requested(); ++i) {
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            }
            if (stop.stop_requested()) {
                ++sawStop;
            }
            ventrix::throwIfCancelled(stop);
            return 0;
        });
        FAIL() << "the job's error must reach the caller";
    } catch (const std::runtime_error &error) {
        EXPECT_STREQ(error.what(), "job 2 failed");
    }
    // Fewer than 200 starts shows that later indexes are not launched after the failure.
    EXPECT_LT(started.load(), 200) << "no new job starts after the failure";
    EXPECT_GE(sawStop.load(), 1);
}

TEST(ConcurrentJobsTest, CallerStopCancelsTheBatch) {
    std::stop_source caller;
    std::atomic<int> finished{0};
    // 1000 jobs of 1 ms, two at a time, need about 500 ms, so the stop after 10 ms lands mid-batch
    // and must reach each job's token and make run throw.
    std::jthread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        caller.request_stop();
    });
    EXPECT_THROW(ConcurrentJobs::run(
                     1000, 2,
                     [&](std::size_t, std::stop_token stop) {
                         std::this_thread::sleep_for(std::chrono::milliseconds(1));
                         ventrix::throwIfCancelled(stop);
                         ++finished;
                     },
                     caller.get_token()),
                 CancellationError);
    EXPECT_LT(finished.load(), 1000);
}

TEST(ConcurrentJobsTest, AlreadyStoppedCallerRunsNoJob) {
    std::stop_source caller;
    // With the stop already requested, run throws before calling any job.
    caller.request_stop();
    std::atomic<int> ran{0};
    EXPECT_THROW(ConcurrentJobs::run(
                     5, 2, [&](std::size_t, std::stop_token) { return ++ran; }, caller.get_token()),
                 CancellationError);
    EXPECT_EQ(ran.load(), 0);
}
