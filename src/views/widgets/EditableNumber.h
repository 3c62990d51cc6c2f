#pragma once
// The compact numeric read-out of the side panels and sheets: a click turns
// it into a text field; Return or leaving the field commits a finite decimal
// number to the owner, which applies, clamps or ignores it.
#include <QWidget>
#include <functional>

class QLabel;
class QLineEdit;

namespace brim::views {

class EditableNumber : public QWidget {
public:
    EditableNumber(std::function<void(double)> set, int fractionDigits, int width, QWidget* parent = nullptr);
    // Going away while editing commits nothing.
    ~EditableNumber() override;

    // The owner's value, shown in the read-out. Setting it while the field
    // is being edited keeps what the user typed.
    void setValue(double value);
    double value() const { return value_; }
    bool editing() const { return editing_; }
    QLineEdit* field() const { return field_; }
    QString readOut() const;

    // Opens the field with the read-out text, as a click does.
    void beginEditing();
    // Parses and hands the number on (nothing when it does not parse), then
    // shows the read-out again. Nothing unless editing.
    void commit();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::function<void(double)> set_;
    int frac_;
    double value_ = 0;
    bool editing_ = false;
    QLabel* label_;
    QLineEdit* field_;
};

}  // namespace brim::views
