#pragma once

#include <QString>

namespace quillon {

/// Where the application keeps its own files.
struct ApplicationFolders {
    /// "$XDG_DATA_HOME/Quillon" (by default "~/.local/share/Quillon"); not created here.
    static QString dataRoot();
};

} // namespace quillon
