/*
 * Keeps one status per owner, in the order the owners first reported: show updates an owner's
 * entry in place or appends it, end removes it, and newest reads the last entry.
 */
#include "QuillonDesk/App/RoadStatuses.h"

#include <algorithm>

namespace quillon {

void RoadStatuses::show(const QUuid &owner, const AppStatus &status) {
    const auto found =
        std::find_if(entries_.begin(), entries_.end(), [&](const Entry &entry) { return entry.owner == owner; });
    // Updating in place keeps the owner's first position, so later progress from an old road never
    // makes it newer than roads that started after it.
    if (found != entries_.end())
        found->status = status;
    else
        entries_.push_back({owner, status});
}

void RoadStatuses::end(const QUuid &owner) {
    std::erase_if(entries_, [&](const Entry &entry) { return entry.owner == owner; });
}

std::optional<AppStatus> RoadStatuses::newest() const {
    if (entries_.empty())
        return std::nullopt;
    return entries_.back().status;
}

} // namespace quillon
