#pragma once
// The preview over the whole window: the picture fitted on black, with an
// exit button in the top-leading corner; Escape or the button leaves it.
// It draws through a surface of its own, active for as long as it is shown
// (the pane's surface rests meanwhile), so one surface drives the playhead.
#include <QWidget>
#include <functional>
#include <memory>

#include "editor/EditorViewModel.h"
#include "playback/Player.h"
#include "views/preview/PlayerSurface.h"
#include "views/preview/PreviewCanvas.h"

class QToolButton;

namespace brim::views::preview {

class FullscreenPreview : public QWidget {
public:
    FullscreenPreview(editor::EditorViewModel& editor, playback::Player& player,
                      std::function<void(int, int)> frameSize = {}, QWidget* parent = nullptr);
    ~FullscreenPreview() override;

    PreviewCanvas* canvas() const { return canvas_; }
    QToolButton* exitButton() const { return exit_; }
    PlayerSurface& surface() { return *surface_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    editor::EditorViewModel& editor_;
    std::unique_ptr<PlayerSurface> surface_;
    PreviewCanvas* canvas_;
    QToolButton* exit_;
    editor::Subscription aspect_;
};

}  // namespace brim::views::preview
