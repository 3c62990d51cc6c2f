#pragma once
// Small helpers of the look tests: colour distance and window activation.
#include <QColor>
#include <QImage>
#include <QWidget>
#include <QtTest/QTest>

#include <cstdlib>

namespace brim::views::testing {

// The largest channel difference between two colours, alpha ignored.
inline int colorDistance(const QColor& a, const QColor& b) {
    return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue())});
}

// Shows `window` and makes it the active window, so focus events flow.
inline bool showActive(QWidget& window) {
    window.show();
    window.activateWindow();
    return QTest::qWaitForWindowActive(&window);
}

inline QImage render(QWidget& widget) { return widget.grab().toImage().convertToFormat(QImage::Format_ARGB32); }

}  // namespace brim::views::testing
