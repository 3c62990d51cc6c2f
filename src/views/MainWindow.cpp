#include "views/MainWindow.h"

#include <QCloseEvent>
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
    resize(1280, 800);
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
