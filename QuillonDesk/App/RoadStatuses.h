#pragma once

#include "QuillonDesk/App/AppStatus.h"

#include <QUuid>

#include <optional>
#include <vector>

namespace quillon {

/// The statuses of the roads that run, in the order they started. Each road keeps its own entry
/// from its first word of progress to its end, so that one road's end never hides another that
/// still works, and the window can always say what the newest of them does.
///
/// A road names itself by an owner token: the id of the document it created (an import, a live
/// recording), or a token of its own when it works on a document other roads may hold as well (an
/// export, a reconnection). GUI thread only.
class RoadStatuses {
public:
    /// `owner`'s progress: replaces its entry, or adds it as the newest when it has none.
    void show(const QUuid &owner, const AppStatus &status);
    /// `owner` has ended: its entry goes. Nothing when it has none.
    void end(const QUuid &owner);
    /// Every road was stopped at once (a cancel, a quit).
    void clear() { entries_.clear(); }

    bool isEmpty() const { return entries_.empty(); }
    /// The status of the road that started last among those still running; none when none runs.
    std::optional<AppStatus> newest() const;

private:
    struct Entry {
        QUuid owner;
        AppStatus status;
    };
    /// Oldest first; a handful at most, so a linear search is the cheapest.
    std::vector<Entry> entries_;
};

} // namespace quillon
