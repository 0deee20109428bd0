/*
 * Exercises BlockingQueue as a producer/consumer channel: delivery in order, a close that still
 * lets consumers drain the queued values before they see the end or a stored error, an optional
 * capacity that makes producers wait, and waits ended by close or by a std::stop_token. Several
 * tests start a thread, sleep briefly so it can reach its blocking call, and then act on the queue
 * from the main thread; jthread joins the thread on scope exit or by an explicit join.
 */
#include "VentrixCore/Core/BlockingQueue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using ventrix::BlockingQueue;
using ventrix::CancellationError;

TEST(BlockingQueueTest, DeliversInOrderThenEndsAfterCloseWithoutLosingQueuedValues) {
    BlockingQueue<int> queue;
    // push returns true while the queue is open.
    EXPECT_TRUE(queue.push(1));
    EXPECT_TRUE(queue.push(2));
    queue.close();
    EXPECT_FALSE(queue.push(3)) << "a closed queue refuses new values";
    EXPECT_EQ(queue.pop(), 1);
    EXPECT_EQ(queue.pop(), 2);
    EXPECT_EQ(queue.pop(), std::nullopt);
    EXPECT_EQ(queue.pop(), std::nullopt) << "the end is reported again on every later pop";
}

TEST(BlockingQueueTest, ErrorIsRethrownOnlyAfterTheQueueIsDrained) {
    BlockingQueue<std::string> queue;
    queue.push("partial");
    // Closing with an exception_ptr stores that error, and a consumer receives it in place of the
    // end marker.
    queue.close(std::make_exception_ptr(std::runtime_error("decoder failed")));
    queue.close(); // a later close does not replace the error
    EXPECT_EQ(queue.pop(), "partial");
    // The inner catch checks the message, then rethrows so that EXPECT_THROW still sees the
    // original type.
    EXPECT_THROW(
        {
            try {
                queue.pop();
            } catch (const std::runtime_error &error) {
                EXPECT_STREQ(error.what(), "decoder failed");
                throw;
            }
        },
        std::runtime_error);
    // The stored error is not consumed: tryPop throws it again after the blocking pop did.
    EXPECT_THROW(queue.tryPop(), std::runtime_error);
}

TEST(BlockingQueueTest, TryPopReportsEmptyWithoutWaiting) {
    BlockingQueue<int> queue;
    // On an open, empty queue tryPop returns at once with nullopt.
    EXPECT_EQ(queue.tryPop(), std::nullopt);
    queue.push(7);
    EXPECT_EQ(queue.tryPop(), 7);
}

TEST(BlockingQueueTest, BoundedQueueMakesProducerWaitForRoom) {
    // With a capacity of 2, tryPush fails when full rather than waiting.
    BlockingQueue<int> queue(2);
    EXPECT_TRUE(queue.tryPush(1));
    EXPECT_TRUE(queue.tryPush(2));
    EXPECT_FALSE(queue.tryPush(3)) << "full";

    std::atomic<bool> thirdPushed{false};
    std::jthread producer([&] {
        queue.push(3);
        thirdPushed = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_FALSE(thirdPushed.load());
    // Popping 1 frees a slot, which releases the blocked push(3); after the join the queue holds 2
    // and 3.
    EXPECT_EQ(queue.pop(), 1);
    producer.join();
    EXPECT_TRUE(thirdPushed.load());
    EXPECT_EQ(queue.size(), 2u);
}

TEST(BlockingQueueTest, ClosingWakesABlockedProducerAndConsumer) {
    // Capacity 1 plus one value makes push(2) block, and the empty queue makes pop block; close
    // must wake both, push returning false and pop returning nullopt.
    BlockingQueue<int> full(1);
    full.push(1);
    std::optional<bool> pushed;
    std::jthread producer([&] { pushed = full.push(2); });

    BlockingQueue<int> empty;
    // The extra optional layer tells "pop never finished" apart from "pop returned nullopt".
    std::optional<std::optional<int>> popped;
    std::jthread consumer([&] { popped = empty.pop(); });

    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    full.close();
    empty.close();
    producer.join();
    consumer.join();
    EXPECT_EQ(pushed, false);
    ASSERT_TRUE(popped.has_value());
    EXPECT_EQ(*popped, std::nullopt);
}

TEST(BlockingQueueTest, StopTokenCancelsAWaitingPopAndPush) {
    // The queue is filled with 1 so that push(2) waits; the consumer waits on its own empty queue,
    // and one stop request must end both waits with an exception that isCancellation recognises.
    BlockingQueue<int> queue(1);
    std::stop_source stop;
    std::exception_ptr popError;
    std::jthread consumer([&] {
        try {
            BlockingQueue<int> nothing;
            nothing.pop(stop.get_token());
        } catch (...) {
            popError = std::current_exception();
        }
    });
    queue.push(1);
    std::exception_ptr pushError;
    std::jthread producer([&] {
        try {
            queue.push(2, stop.get_token());
        } catch (...) {
            pushError = std::current_exception();
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    stop.request_stop();
    consumer.join();
    producer.join();
    EXPECT_TRUE(ventrix::isCancellation(popError));
    EXPECT_TRUE(ventrix::isCancellation(pushError));
}

TEST(BlockingQueueTest, ManyProducersAndConsumersLoseNothing) {
    // A capacity of 8 against 2000 values makes producers block again and again. The inner scope
    // joins every writer before close, so no push meets a closed queue; consumers stop when pop
    // returns nullopt and are joined at the outer brace, before the checks.
    BlockingQueue<int> queue(8);
    constexpr int producers = 4;
    constexpr int perProducer = 500;
    std::atomic<long> sum{0};
    std::atomic<int> count{0};
    {
        std::vector<std::jthread> consumers;
        for (int c = 0; c < 3; ++c) {
            consumers.emplace_back([&] {
                while (auto value = queue.pop()) {
                    sum += *value;
                    ++count;
                }
            });
        }
        {
            std::vector<std::jthread> writers;
            for (int p = 0; p < producers; ++p) {
                writers.emplace_back([&, p] {
                    for (int i = 0; i < perProducer; ++i) {
                        queue.push(p * perProducer + i);
                    }
                });
            }
        }
        queue.close();
    }
    constexpr long n = producers * perProducer;
    EXPECT_EQ(count.load(), n);
    // The values 0 to 1999 appear once each, so their sum n(n-1)/2 = 1,999,000 shows that none was
    // lost or delivered twice.
    EXPECT_EQ(sum.load(), n * (n - 1) / 2);
}
