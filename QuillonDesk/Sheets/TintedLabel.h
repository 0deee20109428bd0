#pragma once

#include "QuillonDesk/Sheets/Tint.h"

#include <QString>

namespace quillon {

/// A label's content: a text and a symbol shown together in one colour.
struct TintedLabel {
    QString text;
    QString symbol;
    Tint tint = Tint::primary;

    bool operator==(const TintedLabel &) const = default;
};

} // namespace quillon
