#pragma once
// The one main window of the editor. It is created once and never destroyed.
#include <QMainWindow>

namespace brim::views {

class MainWindow : public QMainWindow {
public:
    explicit MainWindow(QWidget* parent = nullptr);

    static constexpr int kMinimumWidth = 1100;
    static constexpr int kMinimumHeight = 720;
};

}  // namespace brim::views
