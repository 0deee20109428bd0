#pragma once

#include <QString>
#include <QWidget>

#include <gtest/gtest.h>

namespace quillon::tests {

/// The descendant of `parent` named `name`; a test failure (and null) when there is none.
template <typename T = QWidget> T *child(QWidget &parent, const char *name) {
    T *found = parent.findChild<T *>(QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
}

/// Visible as it would be on screen: the widget and every parent up to `root`.
inline bool shown(QWidget *widget, QWidget &root) { return widget && widget->isVisibleTo(&root); }

} // namespace quillon::tests
