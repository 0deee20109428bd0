#pragma once

#include "QuillonDesk/App/Clipboard.h"

namespace quillon {

/// The desktop's clipboard.
class SystemClipboard final : public Clipboard {
public:
    void setText(const QString &text) override;
};

} // namespace quillon
