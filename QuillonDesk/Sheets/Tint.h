#pragma once

#include <QColor>
#include <QString>

namespace quillon {

/// The named colours the sheets and the settings give their labels, icons and badges. The view
/// models speak in these names; the widgets turn them into colours and keep the name in a "tint"
/// property, so that tests can tell which colour is meant without looking at pixels.
enum class Tint { primary, secondary, tertiary, green, orange, red, purple, blue };

struct TintColor {
    static constexpr const char *property = "tint";

    /// The colour on the current palette; `primary` is the palette's text colour.
    static QColor of(Tint tint);
    /// "primary", "secondary", "green", …
    static QString name(Tint tint);
};

} // namespace quillon
