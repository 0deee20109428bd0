#pragma once

#include <QString>

#include <exception>

namespace quillon {

/// The sentence a failure shows the user: its `what()`, or a general one for anything else.
inline QString errorText(const std::exception_ptr &failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception &error) {
        return QString::fromUtf8(error.what());
    } catch (...) {
        return QStringLiteral("An unknown error occurred.");
    }
}

} // namespace quillon
