#pragma once

#include "VentrixCore/Core/UUID.h"

#include <mutex>
#include <optional>
#include <unordered_map>

namespace ventrix {

/// Per-run early-stop flags of the speech-recognition engine, keyed by the decoding run's
/// identifier. A callback sets a run's flag; the decoding loop polls it and stops the window
/// early. All operations are serialised: once `setShouldStop` has returned, every later
/// `shouldStop` on any thread sees it.
class EarlyStopActor {
public:
    EarlyStopActor() = default;
    EarlyStopActor(const EarlyStopActor &) = delete;
    EarlyStopActor &operator=(const EarlyStopActor &) = delete;

    /// Inserts or overwrites the flag of `run`.
    void setShouldStop(bool shouldStop, const UUID &run);
    /// The flag of `run`; false when none was set.
    bool shouldStop(const UUID &run) const;
    /// Removes the flag of `run` and returns it; absent (and nothing changed) when there was none.
    std::optional<bool> removeShouldStop(const UUID &run);

private:
    mutable std::mutex mutex_;
    std::unordered_map<UUID, bool> shouldStop_;
};

} // namespace ventrix
