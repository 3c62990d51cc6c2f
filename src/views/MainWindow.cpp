#include "views/MainWindow.h"

#include "views/Theme.h"

#include <QWidget>

namespace brim::views {

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
    setMinimumSize(kMinimumWidth, kMinimumHeight);
    // The title bar shows no title text; the window's content carries the name.
    setWindowTitle(QString());
    auto* root = new QWidget(this);
    root->setAutoFillBackground(true);
    QPalette p = root->palette();
    p.setColor(QPalette::Window, Theme::ink());
    root->setPalette(p);
    setCentralWidget(root);
    resize(kMinimumWidth, kMinimumHeight);
}

}  // namespace brim::views
