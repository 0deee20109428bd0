/*
 * Joins the voice's name, its language's English name and its gender with a spaced middle dot.
 */
#include "QuillonDesk/Speech/SpeechVoiceOption.h"

#include "QuillonDesk/Model/LocaleText.h"

namespace quillon {

QString SpeechVoiceOption::displayName() const {
    static const QString separator = QStringLiteral(" \u00B7 ");
    return name + separator + LocaleText::englishLanguageName(language) + separator + gender;
}

} // namespace quillon
