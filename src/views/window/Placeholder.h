#pragma once
// A named pane of the editor layout that a later view replaces.
#include <QWidget>

namespace brim::views {

class Placeholder : public QWidget {
public:
    Placeholder(const QString& name, const QColor& background, QWidget* parent = nullptr);
    QString name() const { return name_; }
    // Draws an empty canvas of this width:height ratio in the middle (the
    // preview's frame); 0 draws none.
    void setCanvasAspect(double ratio) {
        if (ratio == canvasAspect_) return;
        canvasAspect_ = ratio;
        update();
    }
    double canvasAspect() const { return canvasAspect_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString name_;
    QColor background_;
    double canvasAspect_ = 0;
};

}  // namespace brim::views
