#pragma once
// The header of a side panel or of one section in it: a title, then a
// flexible space, then any small trailing controls ("Reset").
#include <QWidget>
#include <functional>

class QHBoxLayout;
class QLabel;
class QPushButton;

namespace brim::views::kit {

class SectionHeader : public QWidget {
public:
    enum class Level {
        panel,    // the panel's own title: headline type, 10 px insets, as tall
                  // with a title alone as with small trailing controls
        section,  // a section inside the panel: subheadline type, bold, no insets
    };
    explicit SectionHeader(const QString& title, Level level = Level::section, QWidget* parent = nullptr);

    QString title() const;
    void setTitle(const QString& title);
    Level level() const { return level_; }
    QLabel* titleLabel() const { return title_; }

    // A small quiet button at the trailing end; `action` runs on a click.
    QPushButton* addButton(const QString& text, const QString& toolTip, std::function<void()> action);
    // Any other trailing control.
    void addTrailing(QWidget* widget);

private:
    Level level_;
    QLabel* title_;
    QHBoxLayout* row_;
};

}  // namespace brim::views::kit
