#pragma once

#include <ostream>
#include <string_view>

namespace ventrix {

/// The stage of a model family's life: found or downloaded, prewarmed or loaded, unloaded, and
/// the four moments in between.
enum class ModelState { unloading, unloaded, loading, loaded, prewarming, prewarmed, downloading, downloaded };

/// The text shown wherever a state is printed ("Specializing" for prewarming, "Specialized" for
/// prewarmed, otherwise the case's name with a capital first letter).
std::string_view description(ModelState state);

/// True for the four in-progress states.
bool isBusy(ModelState state);

std::ostream &operator<<(std::ostream &out, ModelState state);

} // namespace ventrix
