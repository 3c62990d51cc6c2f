#pragma once
// The loudness meter floating over the preview's top-trailing corner: the
// true peak at the playhead as a bar with a peak-hold line and a clipping
// lamp, the project's target (dashed) and the mix's integrated loudness
// (solid, numbered) on a −40…0 dB scale, and the even-out control. It
// measures nothing: it reads the editor's last scan, asks for a fresh one
// when shown, and moves its bar only when the playhead moves (no timer) or
// a new scan arrives (the bar then shows the new mix at the playhead, and
// nothing when there is no scan).
#include <QPixmap>
#include <QWidget>
#include <memory>

#include "editor/EditorViewModel.h"
#include "views/EditorObserver.h"
#include "views/preview/MeterMath.h"

class QLabel;
class QPushButton;
class QSlider;

namespace brim::views::kit {
class Spinner;
}

namespace brim::views::preview {

class LoudnessMeter : public QWidget {
public:
    static constexpr int panelWidth = 108;
    static constexpr int meterHeight = 150;

    explicit LoudnessMeter(editor::EditorViewModel& editor, QWidget* parent = nullptr);
    ~LoudnessMeter() override;

    const meter::Ballistics& ballistics() const { return ballistics_; }
    QPushButton* evenOutButton() const { return evenOut_; }
    // "Even out", or "Levelling…" while a levelling job runs.
    QString evenOutText() const;
    bool spinnerShown() const;
    QPushButton* resetAllButton() const { return resetAll_; }
    // "1 clip held by peaks" and the like; hidden while nothing is held.
    QLabel* peakHoldNote() const { return peakHold_; }
    QSlider* targetSlider() const { return slider_; }
    QLabel* targetLabel() const { return target_; }
    // The meter area (bar, ticks and marks).
    QWidget* meterArea() const { return area_; }
    // The clipping lamp's tooltip; empty while the lamp is off.
    QString lampToolTip() const;
    // The lamp's rectangle in the meter area's coordinates.
    QRectF lampRect() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void paintPanel(QPainter& painter) const;
    QPixmap panel_;  // the panel and its shadow, drawn once per size

    void refresh();
    void playheadMoved(double t);
    void readingChanged();

    editor::EditorViewModel& editor_;
    meter::Ballistics ballistics_;
    std::optional<double> lastTime_;
    QWidget* area_;
    QLabel* target_;
    QSlider* slider_;
    QPushButton* evenOut_;
    QLabel* evenOutLabel_;
    kit::Spinner* spinner_;
    QPushButton* resetAll_;
    QLabel* peakHold_;
    editor::Subscription clock_;
    editor::Subscription reading_;
    std::unique_ptr<EditorObserver> observer_;
};

}  // namespace brim::views::preview
