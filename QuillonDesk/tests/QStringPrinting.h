#pragma once

#include <QString>

#include <optional>
#include <ostream>

// GoogleTest prints QString through these, so a failed comparison shows the texts themselves.
// Both are found by argument-dependent lookup through QString's own (global) namespace.
inline void PrintTo(const QString &text, std::ostream *out) {
    *out << '"' << text.toStdString() << '"';
}

inline void PrintTo(const std::optional<QString> &text, std::ostream *out) {
    if (text) {
        PrintTo(*text, out);
    } else {
        *out << "(none)";
    }
}
