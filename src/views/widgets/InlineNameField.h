#pragma once
// A name edited in place: opens focused with its whole text selected; Return
// or a mouse press anywhere outside it commits the text, Escape cancels.
// It finishes exactly once; destroyed before finishing it calls neither
// callback. It neither trims nor checks the text: its owner does.
#include <QLineEdit>
#include <functional>

namespace brim::views {

class InlineNameField : public QLineEdit {
public:
    InlineNameField(const QString& initial, std::function<void(const QString&)> onCommit,
                    std::function<void()> onCancel, QWidget* parent = nullptr);
    ~InlineNameField() override;

    bool finished() const { return finished_; }
    void commit();
    void cancel();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void removeMonitor();

    std::function<void(const QString&)> onCommit_;
    std::function<void()> onCancel_;
    bool finished_ = false;
    bool monitoring_ = false;
};

}  // namespace brim::views
