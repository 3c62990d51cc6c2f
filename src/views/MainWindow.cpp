#include "views/MainWindow.h"

#include <QCloseEvent>
#include <QScreen>
#include <QWidget>

#include "views/Icons.h"
#include "views/Theme.h"

namespace brim::views {

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
    setObjectName("MainWindow");
    setMinimumSize(kMinimumWidth, kMinimumHeight);
    // The content carries the name; the title bar stays quiet.
    setWindowTitle(QStringLiteral("BrimLoft"));
    setWindowIcon(Icons::applicationIconSet());
    auto* root = new QWidget(this);
    root->setAutoFillBackground(true);
    QPalette p = root->palette();
    p.setColor(QPalette::Window, Theme::ink());
    root->setPalette(p);
    setCentralWidget(root);
    // The usual size where the screen has room for it; on a smaller screen
    // as much of it as the free area holds, so the timeline is not cut off
    // below the screen's edge (never below the minimum).
    const QSize usual(kDefaultWidth, kDefaultHeight);
    const QSize room = screen() ? screen()->availableGeometry().size() : usual;
    resize(usual.boundedTo(room).expandedTo(minimumSize()));
}

void MainWindow::closeEvent(QCloseEvent* event) {
    const bool close = shouldClose ? shouldClose() : false;
    if (close) {
        event->accept();
        return;
    }
    event->ignore();
    hide();
}

}  // namespace brim::views
