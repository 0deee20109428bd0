#include "QtTestApplication.h"
#include "QuillonDesk/Views/MainWindow.h"

#include <QApplication>
#include <QTest>
#include <gtest/gtest.h>

namespace {

TEST(MainWindow, OpensWithTitleAndDefaultSizeAndKeepsItsMinimum) {
    quillon::tests::testApplication();
    quillon::MainWindow window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Quillon"));
    EXPECT_EQ(window.size(), QSize(1240, 780));
    EXPECT_EQ(window.minimumSize(), QSize(980, 660));

    window.resize(400, 300);
    QApplication::processEvents();
    EXPECT_GE(window.width(), 980);
    EXPECT_GE(window.height(), 660);
    EXPECT_TRUE(window.close());
}

} // namespace
