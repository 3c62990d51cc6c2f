#pragma once
// The one main window of the editor. It is created once and never destroyed:
// closing it asks its close handler, which hides it instead (the window goes
// home first), so the same window comes back.
#include <QMainWindow>
#include <functional>

namespace brim::views {

class MainWindow : public QMainWindow {
public:
    explicit MainWindow(QWidget* parent = nullptr);

    static constexpr int kMinimumWidth = 1100;
    static constexpr int kMinimumHeight = 720;
    // The size it opens at when the screen has room for it.
    static constexpr int kDefaultWidth = 1280;
    static constexpr int kDefaultHeight = 800;

    // Answers a close request: true lets the window close. Without a
    // handler the window hides itself and stays alive.
    std::function<bool()> shouldClose;

protected:
    void closeEvent(QCloseEvent* event) override;
};

}  // namespace brim::views
