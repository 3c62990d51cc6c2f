#pragma once
// The preview over the whole window: the canvas as large as the window
// allows on black, with the picture, image clips, captions and titles (the
// titles only drawn: they cannot be selected here). Its chrome, an exit
// button in the top-trailing corner and a transport bar at the bottom, shows
// on pointer movement and fades 2.5 s after the pointer last moved; while the
// time slider is dragged the chrome stays and playback is paused. A click
// that no control takes plays or pauses. Escape or the exit button leaves.
//
// It draws through a surface of its own, active for as long as it is shown
// (the pane's surface rests meanwhile), so one surface drives the playhead.
#include <QWidget>
#include <functional>
#include <memory>

#include "editor/EditorViewModel.h"
#include "playback/Player.h"
#include "views/EditorObserver.h"
#include "views/preview/ChromeVisibility.h"
#include "views/preview/PlayerSurface.h"
#include "views/preview/PreviewCanvas.h"
#include "views/widgets/Fade.h"

class QGraphicsOpacityEffect;
class QLabel;
class QPropertyAnimation;
class QSlider;
class QToolButton;

namespace brim::views::preview {

class TextLayer;

// The canvas fitted into a full-screen area of `area` points: scale
// min(max(W − 32, 1) / cw, max(H − 128, 1) / ch), centred; never empty.
CanvasFit fullscreenFit(QSizeF area, QSizeF canvas);
// The time slider's end (seconds): the duration, at least 0.1.
double fullscreenSliderEnd(double duration);

// The layers of the full-screen canvas above the picture: image clips,
// captions, and the titles drawn without chrome or input.
struct FullscreenLayers {
    TextLayer* text = nullptr;
};
FullscreenLayers addFullscreenLayers(PreviewCanvas& canvas, editor::EditorViewModel& editor);

// The transport bar: previous frame, play / pause, next frame, the
// playhead's timecode, the time slider and the duration.
class FullscreenControls : public QWidget {
public:
    FullscreenControls(editor::EditorViewModel& editor, ChromeVisibility& chrome, QWidget* parent = nullptr);

    QToolButton* previousFrame() const { return previous_; }
    QToolButton* playPause() const { return play_; }
    QToolButton* nextFrame() const { return next_; }
    QSlider* slider() const { return slider_; }
    QLabel* timeLabel() const { return time_; }
    QLabel* durationLabel() const { return duration_; }
    void refresh();

    static constexpr int maximumWidth = 680;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void followClock(double t);

    editor::EditorViewModel& editor_;
    ChromeVisibility& chrome_;
    QToolButton* previous_;
    QToolButton* play_;
    QToolButton* next_;
    QLabel* time_;
    QSlider* slider_;
    QLabel* duration_;
    bool shownPlaying_ = false;
    bool following_ = false;  // the slider is being set from the playhead
    EditorObserver observer_;
    editor::Subscription clock_;
};

class FullscreenPreview : public QWidget, public FadingOut {
public:
    FullscreenPreview(editor::EditorViewModel& editor, playback::Player& player,
                      std::function<void(int, int)> frameSize = {}, QWidget* parent = nullptr);
    ~FullscreenPreview() override;

    PreviewCanvas* canvas() const { return canvas_; }
    QToolButton* exitButton() const { return exit_; }
    FullscreenControls* controls() const { return controls_; }
    PlayerSurface& surface() { return *surface_; }
    ChromeVisibility& chrome() { return *chrome_; }
    TextLayer* textLayer() const { return layers_.text; }
    // The chrome's drawn opacity: 1 shown, 0 hidden, between while it fades.
    double chromeOpacity() const;

    void fadingOut() override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void chromeChanged(bool shown);
    void watchPointer(QWidget* widget);

    editor::EditorViewModel& editor_;
    std::unique_ptr<PlayerSurface> surface_;
    std::unique_ptr<ChromeVisibility> chrome_;
    PreviewCanvas* canvas_;
    QToolButton* exit_;
    FullscreenControls* controls_;
    QGraphicsOpacityEffect* exitFade_;
    QGraphicsOpacityEffect* controlsFade_;
    QPropertyAnimation* exitAnimation_ = nullptr;
    QPropertyAnimation* controlsAnimation_ = nullptr;
    FullscreenLayers layers_;
    editor::Subscription aspect_;
};

}  // namespace brim::views::preview
