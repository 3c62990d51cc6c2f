#pragma once
// A segmented picker: a row of exclusive segments of equal width, the
// chosen one in the accent. A click or the Left and Right keys choose; the
// user's choice reaches `onPicked` with the segment's id. A segment shows
// its text, or its symbol when it has one (the text then names it for
// tooltips and screen readers).
#include <QString>
#include <QWidget>
#include <functional>
#include <utility>
#include <vector>

namespace brim::views::kit {

struct Segment {
    Segment(QString text, int id, QString symbol = {}) : text(std::move(text)), id(id), symbol(std::move(symbol)) {}
    QString text;
    int id = 0;
    QString symbol;  // an Icons symbol drawn instead of the text
};

class SegmentedPicker : public QWidget {
public:
    SegmentedPicker(std::vector<Segment> segments, int current, QWidget* parent = nullptr);

    // The owner's choice (shown; calls nothing). An unknown id is ignored.
    void setCurrent(int id);
    int current() const { return current_; }
    int count() const { return static_cast<int>(segments_.size()); }
    const Segment& segment(int index) const { return segments_.at(static_cast<size_t>(index)); }
    // The segment's rectangle in this widget's coordinates.
    QRect segmentRect(int index) const;
    // Chooses as the user does: shows it and calls `onPicked` when it changed.
    void pick(int id);

    std::function<void(int)> onPicked;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    int indexOf(int id) const;
    int indexAt(const QPoint& point) const;
    int widestSegment() const;

    std::vector<Segment> segments_;
    int current_;
    int hovered_ = -1;
};

}  // namespace brim::views::kit
