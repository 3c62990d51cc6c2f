#pragma once
// The keyboard's walk through a panel or sheet: the Tab order as a user
// meets it, and what a stop must be (a control that acts and shows the
// ring), for the focus tests of every panel and sheet.
#include <QAbstractScrollArea>
#include <QApplication>
#include <QPlainTextEdit>
#include <QString>
#include <QTextEdit>
#include <QWidget>
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "views/Style.h"

namespace brim::views::testing {

// The widgets in `scope` that Tab stops on, in order, starting with
// `start`: Tab is pressed until the focus comes back to a stop already
// seen. Stops outside `scope` (the rest of a test window) are passed over.
inline std::vector<QWidget*> tabStops(QWidget* start, QWidget* scope, int presses = 300) {
    std::vector<QWidget*> stops;
    start->setFocus(Qt::TabFocusReason);
    QApplication::processEvents();
    for (int i = 0; i < presses; ++i) {
        QWidget* now = QApplication::focusWidget();
        if (!now) break;
        if (now == scope || scope->isAncestorOf(now)) {
            if (std::find(stops.begin(), stops.end(), now) != stops.end()) break;
            stops.push_back(now);
        }
        QTest::keyClick(now, Qt::Key_Tab);
        QApplication::processEvents();
    }
    return stops;
}

// The controls in `scope` a keyboard user must be able to reach: shown and
// enabled widgets that take the focus from Tab.
inline std::vector<QWidget*> keyboardControls(QWidget* scope) {
    std::vector<QWidget*> controls;
    for (QWidget* w : scope->findChildren<QWidget*>()) {
        if (w->isWindow() || !w->isVisibleTo(scope->window()) || !w->isEnabled()) continue;
        if (!(w->focusPolicy() & Qt::TabFocus) || w->focusProxy()) continue;
        controls.push_back(w);
    }
    return controls;
}

// A stop that does nothing: a scroll area (not a text editor) holding the
// focus itself, or a widget that shows no ring when the keyboard brings
// the focus to it.
inline bool deadStop(QWidget* stop) {
    const bool textEditor = qobject_cast<QPlainTextEdit*>(stop) || qobject_cast<QTextEdit*>(stop);
    if (qobject_cast<QAbstractScrollArea*>(stop) && !textEditor) return true;
    return Style::focusRingTarget(stop) == nullptr;
}

inline QString describe(const QWidget* w) {
    QString name = w->accessibleName();
    if (name.isEmpty()) name = w->objectName();
    if (name.isEmpty()) name = w->toolTip();
    return QString::fromLatin1(w->metaObject()->className()) + QStringLiteral(" \"") + name + QStringLiteral("\"");
}

// What is wrong with the Tab order of `scope` from `start`: controls it
// never reaches and stops that do nothing; empty when all is well.
inline std::vector<QString> focusChainFaults(QWidget* start, QWidget* scope) {
    std::vector<QString> faults;
    const auto stops = tabStops(start, scope);
    for (QWidget* stop : stops)
        if (deadStop(stop)) faults.push_back(QStringLiteral("dead stop: ") + describe(stop));
    for (QWidget* control : keyboardControls(scope))
        if (std::find(stops.begin(), stops.end(), control) == stops.end())
            faults.push_back(QStringLiteral("not reached: ") + describe(control));
    return faults;
}

// Fails the running test for each fault of the Tab order of `scope`,
// walked from its first control; `what` names the case in the messages.
inline void expectWholeFocusChain(QWidget* scope, const std::string& what = {}) {
    const auto controls = keyboardControls(scope);
    if (controls.empty()) {
        ADD_FAILURE() << what << ": no control takes the focus";
        return;
    }
    for (const QString& fault : focusChainFaults(controls.front(), scope))
        ADD_FAILURE() << what << (what.empty() ? "" : ": ") << fault.toStdString();
}

}  // namespace brim::views::testing
