#include "QuillonDesk/Sheets/Tint.h"

#include <QGuiApplication>
#include <QPalette>

namespace quillon {

QColor TintColor::of(Tint tint) {
    const QPalette palette = QGuiApplication::palette();
    switch (tint) {
    case Tint::primary: return palette.color(QPalette::WindowText);
    case Tint::secondary: return palette.color(QPalette::PlaceholderText);
    case Tint::tertiary: {
        QColor faded = palette.color(QPalette::PlaceholderText);
        faded.setAlphaF(0.7f);
        return faded;
    }
    case Tint::green: return QColor(0x2e, 0x9d, 0x4a);
    case Tint::orange: return QColor(0xe0, 0x7b, 0x00);
    case Tint::red: return QColor(0xd7, 0x2c, 0x2c);
    case Tint::purple: return QColor(0x8e, 0x44, 0xc9);
    case Tint::blue: return QColor(0x1f, 0x6f, 0xe0);
    }
    return palette.color(QPalette::WindowText);
}

QString TintColor::name(Tint tint) {
    switch (tint) {
    case Tint::primary: return QStringLiteral("primary");
    case Tint::secondary: return QStringLiteral("secondary");
    case Tint::tertiary: return QStringLiteral("tertiary");
    case Tint::green: return QStringLiteral("green");
    case Tint::orange: return QStringLiteral("orange");
    case Tint::red: return QStringLiteral("red");
    case Tint::purple: return QStringLiteral("purple");
    case Tint::blue: return QStringLiteral("blue");
    }
    return {};
}

} // namespace quillon
