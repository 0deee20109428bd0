#include "QuillonDesk/Model/SubtitleText.h"

#include <QStringList>

namespace quillon {
namespace {

QString defuseArrows(QString text) {
    while (text.contains(QStringLiteral("-->")))
        text.replace(QStringLiteral("-->"), QStringLiteral("->"));
    return text;
}

QString withoutBlankLines(const QString &text) {
    QString unified = text;
    unified.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    unified.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    unified.replace(QChar(0x2028), QLatin1Char('\n'));
    unified.replace(QChar(0x2029), QLatin1Char('\n'));
    QStringList kept;
    for (const QString &line : unified.split(QLatin1Char('\n')))
        if (!line.trimmed().isEmpty())
            kept << line;
    return kept.join(QLatin1Char('\n'));
}

QString oneLine(const QString &text) {
    QString line = text;
    for (QChar breakCharacter : {QChar('\r'), QChar('\n'), QChar(0x2028), QChar(0x2029)})
        line.replace(breakCharacter, QLatin1Char(' '));
    return line;
}

QString escapeMarkup(QString text) {
    text.replace(QLatin1Char('&'), QStringLiteral("&amp;"));
    text.replace(QLatin1Char('<'), QStringLiteral("&lt;"));
    text.replace(QLatin1Char('>'), QStringLiteral("&gt;"));
    return text;
}

} // namespace

QString SubtitleText::subripText(const QString &text) { return defuseArrows(withoutBlankLines(text)); }

QString SubtitleText::subripLabel(const QString &label) { return defuseArrows(oneLine(label)); }

QString SubtitleText::webvttText(const QString &text) { return escapeMarkup(subripText(text)); }

QString SubtitleText::webvttLabel(const QString &label) { return escapeMarkup(defuseArrows(oneLine(label))); }

} // namespace quillon
