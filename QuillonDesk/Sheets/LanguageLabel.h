#pragma once

#include <QString>

namespace quillon {

/// How the sheets' language pickers name a language code.
struct LanguageLabel {
    /// The English name of the code's language, capitalized word by word ("sv" gives "Swedish");
    /// the code, capitalized the same way, when the locale data knows no name.
    static QString english(const QString &code);
};

} // namespace quillon
