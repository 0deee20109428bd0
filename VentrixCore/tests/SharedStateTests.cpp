/*
 * Tests for shared-state helpers. EarlyStopActor keeps one stop flag per run identifier, and UUID
 * makes random identifiers and converts them to and from text. WeakSendableWrapper holds a
 * reference that can be copied to other threads without owning the object, and
 * ConcurrencyUtilities reports how many processors are active.
 */
#include "VentrixCore/Core/ConcurrencyUtilities.h"
#include "VentrixCore/Core/EarlyStopActor.h"
#include "VentrixCore/Core/UUID.h"
#include "VentrixCore/Core/WeakSendableWrapper.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <unordered_set>

using ventrix::EarlyStopActor;
using ventrix::UUID;
using ventrix::WeakSendableWrapper;

TEST(EarlyStopActorTest, FlagsPerRun) {
    EarlyStopActor actor;
    UUID run = UUID::random();
    UUID other = UUID::random();
    EXPECT_FALSE(actor.shouldStop(run)) << "never set";
    // Removing a flag that was never set returns nullopt.
    EXPECT_EQ(actor.removeShouldStop(run), std::nullopt);

    actor.setShouldStop(true, run);
    actor.setShouldStop(false, run);
    EXPECT_FALSE(actor.shouldStop(run)) << "the second flag replaces the first";
    EXPECT_EQ(actor.removeShouldStop(run), false) << "a stored false is returned, not absent";
    EXPECT_EQ(actor.removeShouldStop(run), std::nullopt);

    actor.setShouldStop(true, other);
    EXPECT_TRUE(actor.shouldStop(other));
    // Flags are kept per run, so setting one for other leaves run at false.
    EXPECT_FALSE(actor.shouldStop(run));
    EXPECT_EQ(actor.removeShouldStop(other), true);
    EXPECT_FALSE(actor.shouldStop(other));
}

TEST(EarlyStopActorTest, FlagSetOnOneThreadIsSeenOnAnother) {
    EarlyStopActor actor;
    UUID run = UUID::random();
    std::jthread setter([&] { actor.setShouldStop(true, run); });
    // Joining before the read orders the other thread's write before the check.
    setter.join();
    EXPECT_TRUE(actor.shouldStop(run));
}

TEST(UUIDTest, RandomIdentifiersRoundTripThroughText) {
    std::unordered_set<UUID> seen;
    for (int i = 0; i < 100; ++i) {
        UUID id = UUID::random();
        std::string text = id.uuidString();
        // 36 characters are 32 hex digits and four hyphens. Index 14 is the first digit of the
        // third group, which holds the version.
        ASSERT_EQ(text.size(), 36u);
        EXPECT_EQ(text[14], '4') << "version 4";
        EXPECT_EQ(UUID::fromString(text), id);
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 100u);
    // Lowercase input is accepted, and the text that comes back is uppercase.
    EXPECT_EQ(UUID::fromString("e621e1f8-c36c-495a-93fc-0c247a3e6e5f")->uuidString(),
              "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    EXPECT_EQ(UUID::fromString("not-a-uuid"), std::nullopt);
    // The wrong separator after the first group is rejected.
    EXPECT_EQ(UUID::fromString("E621E1F8xC36C-495A-93FC-0C247A3E6E5F"), std::nullopt);
}

TEST(WeakSendableWrapperTest, DoesNotKeepTheObjectAlive) {
    auto object = std::make_shared<int>(7);
    WeakSendableWrapper<int> wrapper(object);
    ASSERT_NE(wrapper.value(), nullptr);
    EXPECT_EQ(*wrapper.value(), 7);

    WeakSendableWrapper<int> copy = wrapper;
    std::jthread elsewhere([copy] { EXPECT_EQ(*copy.value(), 7); });
    elsewhere.join();

    // Once the only owner is reset, both the wrapper and its copy return null.
    object.reset();
    EXPECT_EQ(wrapper.value(), nullptr);
    EXPECT_EQ(copy.value(), nullptr);

    auto replacement = std::make_shared<int>(9);
    // setValue points the wrapper at a new object, and setValue(nullptr) clears it.
    wrapper.setValue(replacement);
    EXPECT_EQ(*wrapper.value(), 9);
    wrapper.setValue(nullptr);
    EXPECT_EQ(wrapper.value(), nullptr);
}

TEST(ConcurrencyUtilitiesTest, CountsActiveProcessors) {
    EXPECT_GE(ventrix::ConcurrencyUtilities::activeProcessorCount(), 1);
}
