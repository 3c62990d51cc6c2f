#pragma once
// A list row: a leading symbol, a title over an optional subtitle, and icon
// actions at the trailing end that show while the pointer is over the row
// (or the keyboard is in it, or the owner pins them). A click on the row
// outside its actions, or Return or Space while it has the focus, calls
// `onActivated`.
#include <QWidget>
#include <functional>
#include <vector>

class QLabel;
class QHBoxLayout;
class QToolButton;

namespace brim::views::kit {

class ElidedLabel;

class ListRow : public QWidget {
public:
    explicit ListRow(QWidget* parent = nullptr);

    void setSymbol(const QString& symbol, const QColor& color);
    void setTitle(const QString& title);
    void setSubtitle(const QString& subtitle);
    QString title() const;
    QString subtitle() const;

    // An icon button among the hover actions, in the order added.
    QToolButton* addHoverAction(const QString& symbol, const QString& toolTip, std::function<void()> action);
    const std::vector<QToolButton*>& hoverActions() const { return actions_; }
    bool actionsShown() const;
    // Keeps the actions visible whatever the pointer does (while renaming).
    void setActionsPinned(bool pinned);

    void setSelected(bool selected);
    bool selected() const { return selected_; }
    bool hovering() const { return hovering_; }
    // Hover as the pointer gives it; exposed so tests and owners that track
    // the pointer themselves can set it.
    void setHovering(bool hovering);

    std::function<void()> onActivated;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void refreshActions();

    QLabel* icon_;
    ElidedLabel* title_;
    ElidedLabel* subtitle_;
    QWidget* actionsBox_;
    QHBoxLayout* actionsRow_;
    std::vector<QToolButton*> actions_;
    QString symbol_;
    QColor symbolColor_;
    bool pinned_ = false;
    bool selected_ = false;
    bool hovering_ = false;
    bool pressed_ = false;
};

}  // namespace brim::views::kit
