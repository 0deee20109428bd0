/*
 * Names a language code in English by looking up its primary subtag and upper-casing the first
 * letter of each space-separated word.
 */
#include "QuillonDesk/Sheets/LanguageLabel.h"

#include "QuillonDesk/Model/LanguageCodes.h"
#include "QuillonDesk/Model/LocaleText.h"

namespace quillon {

QString LanguageLabel::english(const QString &code) {
    QString name = LocaleText::englishLanguageName(primarySubtag(code));
    bool wordStart = true;
    // A looked-up "old norse" becomes "Old Norse"; later letters keep their case.
    for (QChar &character : name) {
        if (character.isSpace()) {
            wordStart = true;
        } else if (wordStart) {
            character = character.toUpper();
            wordStart = false;
        }
    }
    return name;
}

} // namespace quillon
