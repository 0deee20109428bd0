#pragma once

#include <QString>

namespace quillon {

/// The desktop's clipboard, behind an interface so that tests read what was copied. GUI thread only.
class Clipboard {
public:
    virtual ~Clipboard() = default;
    /// Replaces the clipboard's contents with plain text.
    virtual void setText(const QString &text) = 0;
};

} // namespace quillon
