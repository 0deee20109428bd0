#pragma once

class QApplication;

namespace quillon::tests {

/// The one QApplication of a test executable, made on first use; offscreen when there is no display.
QApplication &testApplication();

} // namespace quillon::tests
