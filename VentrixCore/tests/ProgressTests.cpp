/*
 * Tests for Progress, a counter of completed units out of a total that can be nested, so that a
 * child's partial work feeds its parent's fraction. A progress can also carry an optional
 * throughput, a change handler, and a cancel that reaches its children and their stop tokens. Each
 * test makes its progresses with Progress::create, which returns shared pointers. It attaches each
 * child with the number of parent units the child stands for, then checks the fraction, the
 * completed count and the finished state.
 */
#include "VentrixCore/Core/Progress.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using ventrix::Progress;

TEST(ProgressTest, FractionFollowsCompletedUnits) {
    auto progress = Progress::create(4);
    EXPECT_DOUBLE_EQ(progress->fractionCompleted(), 0.0);
    progress->setCompletedUnitCount(1);
    EXPECT_DOUBLE_EQ(progress->fractionCompleted(), 0.25);
    progress->addCompletedUnitCount(3);
    EXPECT_DOUBLE_EQ(progress->fractionCompleted(), 1.0);
    EXPECT_TRUE(progress->isFinished());

    // A total of zero gives a fraction of 0.0 and is never finished, rather than dividing by zero.
    auto unknown = Progress::create(0);
    EXPECT_DOUBLE_EQ(unknown->fractionCompleted(), 0.0);
    EXPECT_FALSE(unknown->isFinished());
}

TEST(ProgressTest, ChildrenCountWithTheirPendingUnits) {
    // A snapshot of two files: each file a child of 100 units standing for one parent unit.
    auto snapshot = Progress::create(2);
    auto first = Progress::create(100);
    auto second = Progress::create(100);
    snapshot->addChild(first, 1);
    snapshot->addChild(second, 1);

    first->setCompletedUnitCount(50);
    // The first child at 50 of 100 adds half of its one pending unit: (0 + 0.5) / 2 = 0.25. The
    // completed count stays 0 because only a finished child adds whole units.
    EXPECT_DOUBLE_EQ(snapshot->fractionCompleted(), 0.25);
    EXPECT_EQ(snapshot->completedUnitCount(), 0);

    first->setCompletedUnitCount(100);
    EXPECT_EQ(snapshot->completedUnitCount(), 1) << "a finished child adds its pending units";
    EXPECT_DOUBLE_EQ(snapshot->fractionCompleted(), 0.5);

    second->setCompletedUnitCount(100);
    second->setCompletedUnitCount(100); // a repeated report does not count twice
    EXPECT_EQ(snapshot->completedUnitCount(), 2);
    EXPECT_TRUE(snapshot->isFinished());
}

TEST(ProgressTest, GrandchildrenReachTheRoot) {
    auto root = Progress::create(10);
    auto middle = Progress::create(2);
    auto leaf = Progress::create(4);
    root->addChild(middle, 10);
    middle->addChild(leaf, 2);
    leaf->setCompletedUnitCount(2);
    // The leaf at 2 of 4 fills half of its 2 units in middle, so middle is at 1 of 2 = 0.5.
    // Middle's half of its 10 units in root gives 5 of 10 = 0.5.
    EXPECT_DOUBLE_EQ(middle->fractionCompleted(), 0.5);
    EXPECT_DOUBLE_EQ(root->fractionCompleted(), 0.5);

    int rootChanges = 0;
    // The handler on root must fire when a grandchild changes, so changes travel upward. The check
    // uses at least one call because the number of calls is not fixed.
    root->setChangeHandler([&](const Progress &) { ++rootChanges; });
    leaf->setCompletedUnitCount(4);
    EXPECT_GE(rootChanges, 1);
    EXPECT_DOUBLE_EQ(root->fractionCompleted(), 1.0);
    // A finished middle adds all 10 of its pending units to root.
    EXPECT_EQ(root->completedUnitCount(), 10);
}

TEST(ProgressTest, AlreadyFinishedChildCountsAtOnce) {
    auto parent = Progress::create(3);
    auto child = Progress::create(1);
    child->setCompletedUnitCount(1);
    // A child that is already finished when attached adds its 2 units at once, leaving parent at 2
    // of 3.
    parent->addChild(child, 2);
    EXPECT_EQ(parent->completedUnitCount(), 2);
}

TEST(ProgressTest, ThroughputAndChangeHandler) {
    auto progress = Progress::create(1);
    std::vector<double> seen;
    progress->setChangeHandler([&](const Progress &changed) {
        if (auto speed = changed.throughput()) {
            seen.push_back(*speed);
        }
    });
    // Throughput is empty until it is set, and setting it calls the handler, which records the new
    // value.
    EXPECT_EQ(progress->throughput(), std::nullopt);
    progress->setThroughput(2048.0);
    EXPECT_EQ(progress->throughput(), 2048.0);
    EXPECT_EQ(seen, std::vector<double>{2048.0});
}

TEST(ProgressTest, CancelReachesChildrenAndTokens) {
    auto parent = Progress::create(2);
    auto child = Progress::create(10);
    parent->addChild(child, 1);
    // A token taken before the cancel still sees the stop request.
    std::stop_token token = child->stopToken();
    EXPECT_FALSE(token.stop_requested());
    parent->cancel();
    EXPECT_TRUE(parent->isCancelled());
    EXPECT_TRUE(child->isCancelled());
    EXPECT_TRUE(token.stop_requested());

    auto late = Progress::create(1);
    parent->addChild(late, 1);
    EXPECT_TRUE(late->isCancelled()) << "a child of a cancelled progress starts cancelled";
}

TEST(ProgressTest, ConcurrentUpdatesAreCountedExactly) {
    auto parent = Progress::create(8);
    std::vector<std::shared_ptr<Progress>> children;
    for (int i = 0; i < 8; ++i) {
        children.push_back(Progress::create(1000));
        parent->addChild(children.back(), 1);
    }
    {
        // The jthreads join when this scope ends, before the checks run. Each of the 8 children
        // gets 1000 increments from its own thread while the parent is read at the same time, so
        // an exact count of 8 means no update was lost or counted twice.
        std::vector<std::jthread> workers;
        for (auto &child : children) {
            workers.emplace_back([child, parent] {
                for (int unit = 0; unit < 1000; ++unit) {
                    child->addCompletedUnitCount(1);
                    (void)parent->fractionCompleted();
                }
            });
        }
    }
    EXPECT_EQ(parent->completedUnitCount(), 8);
    EXPECT_DOUBLE_EQ(parent->fractionCompleted(), 1.0);
}
