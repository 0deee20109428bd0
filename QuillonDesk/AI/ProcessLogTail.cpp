/*
 * Reads a child process's output files as UTF-8 text.
 */
#include "QuillonDesk/AI/ProcessLogTail.h"

#include <QFile>
#include <QStringList>

namespace quillon {

QString ProcessLogTail::readText(const std::filesystem::path &file) {
    QFile input(QString::fromStdString(file.string()));
    if (!input.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(input.readAll());
}

QString ProcessLogTail::lastLines(const std::filesystem::path &file, int count) {
    const QStringList lines = readText(file).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return lines.mid(std::max<qsizetype>(0, lines.size() - count)).join(QLatin1Char('\n'));
}

} // namespace quillon
