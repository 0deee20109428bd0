#pragma once

#include <QString>
#include <QStringView>

namespace quillon {

/// The file names the save dialogs propose, made from titles the user wrote.
struct ProposedFileName {
    /// The characters that other systems' file names or shells treat specially; the audio and
    /// summary exports replace them too, so that their files travel well.
    static constexpr QStringView specialElsewhere = u":\\?%*|<>";

    /// `title` with every "/", NUL and double quote, and every character of `alsoReplaced`,
    /// replaced by "-". A "/" or NUL would move the file to another folder or cut its name, and
    /// the file dialog reads a typed double quote as the start of a list of names: `Budget "Q3"
    /// review.txt` would be saved as "Q3". Everything else stays as the user wrote it.
    static QString fromTitle(QString title, QStringView alsoReplaced = {});
};

} // namespace quillon
