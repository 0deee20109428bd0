/*
 * Tests three locking helpers: UnfairLock's withLock, and the Protected and PropertyLock wrappers,
 * whose get, set and modify act on the guarded value. appendConcurrently drives a wrapper from
 * many threads and returns the final count. That count reaches threads × perThread only if each
 * modify holds the lock across its whole read-change-write. PropertyLock is also checked to encode
 * and decode through nlohmann::json as the bare wrapped value.
 */
#include "VentrixCore/Core/PropertyLock.h"
#include "VentrixCore/Core/Protected.h"
#include "VentrixCore/Core/UnfairLock.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using ventrix::PropertyLock;
using ventrix::Protected;
using ventrix::UnfairLock;

namespace {

// Several threads append to one guarded vector at once: with a read, an unlocked change and a
// separate write-back, appends get lost; under one lock hold every append must survive.
template <typename Wrapper>
std::size_t appendConcurrently(Wrapper &wrapper, int threads, int perThread) {
    {
        // The jthreads join when this inner scope ends, so the size is read only after every
        // worker has finished.
        std::vector<std::jthread> workers;
        for (int t = 0; t < threads; ++t) {
            workers.emplace_back([&wrapper, t, perThread] {
                for (int i = 0; i < perThread; ++i) {
                    // Each appended value, t * perThread + i, is distinct, though only the count
                    // is checked.
                    wrapper.modify([&](std::vector<int> &values) { values.push_back(t * perThread + i); });
                }
            });
        }
    }
    return wrapper.get().size();
}

} // namespace

TEST(UnfairLockTest, ReturnsTheResultAndReleasesOnThrow) {
    UnfairLock lock;
    EXPECT_EQ(lock.withLock([] { return 42; }), 42);
    EXPECT_THROW(lock.withLock([]() -> int { throw std::runtime_error("inside"); }), std::runtime_error);
    // try_lock succeeding shows the lock was released while the exception unwound.
    EXPECT_TRUE(lock.try_lock()) << "a throwing closure must leave the lock unlocked";
    lock.unlock();
}

TEST(ProtectedTest, GetSetAndModifyReturningAValue) {
    Protected<std::string> name("first");
    EXPECT_EQ(name.get(), "first");
    name.set("second");
    EXPECT_EQ(name.get(), "second");
    std::size_t length = name.modify([](std::string &value) {
        value += "!";
        return value.size();
    });
    // modify returns whatever the closure returns; "second!" has 7 characters.
    EXPECT_EQ(length, 7u);
    EXPECT_EQ(name.get(), "second!");

    Protected<std::optional<int>> absent;
    EXPECT_EQ(absent.get(), std::nullopt);

    // A copy takes the value, and later changes to the copy leave the source untouched.
    Protected<std::string> copy = name;
    copy.set("independent");
    EXPECT_EQ(name.get(), "second!");
}

TEST(ProtectedTest, ConcurrentInPlaceChangesAreNeverLost) {
    Protected<std::vector<int>> values;
    // 8 threads times 2000 appends gives 16000 when no append is lost.
    EXPECT_EQ(appendConcurrently(values, 8, 2000), 16000u);
}

TEST(PropertyLockTest, ConcurrentInPlaceChangesAreNeverLost) {
    PropertyLock<std::vector<int>> values;
    EXPECT_EQ(appendConcurrently(values, 8, 2000), 16000u);
}

TEST(PropertyLockTest, EncodesAndDecodesAsTheBareValue) {
    PropertyLock<int> five(5);
    EXPECT_EQ(nlohmann::json(five).dump(), "5");

    auto decoded = nlohmann::json::parse("5").get<PropertyLock<int>>();
    EXPECT_EQ(decoded.get(), 5);
    decoded.set(6);
    EXPECT_EQ(five.get(), 5);

    struct Result {
        PropertyLock<std::vector<std::string>> segments;
    };
    Result result;
    result.segments.modify([](auto &segments) { segments.push_back("hello"); });
    EXPECT_EQ(nlohmann::json(result.segments).dump(), R"(["hello"])");
}

TEST(PropertyLockTest, DecodingFailurePassesThroughUnchanged) {
    // A string given for an int wrapper throws the library's own type_error, unwrapped.
    EXPECT_THROW(nlohmann::json::parse(R"("five")").get<PropertyLock<int>>(), nlohmann::json::type_error);
}
