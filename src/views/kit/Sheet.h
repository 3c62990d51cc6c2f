#pragma once
// The chrome every sheet shares (export, filter library, thumbnail
// designer): a window-modal dialog over the editor window on the panel
// surface, its title, a body the sheet fills, and a footer with "Cancel" at
// the leading end and the primary action at the trailing end. Escape and
// Ctrl+W close it as "Cancel" does.
//
// While a sheet is shown the editor's `isModalPresented` is true, so the
// editor's keys (Space, Delete, arrows…) leave the sheet's controls alone;
// it is cleared when the last sheet closes.
#include <QDialog>

class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace brim::editor {
class EditorViewModel;
}

namespace brim::views::kit {

class Sheet : public QDialog {
public:
    // `width` is the sheet's whole width, insets included; 0 leaves it free.
    Sheet(editor::EditorViewModel* editor, const QString& title, int width, QWidget* parent = nullptr);
    ~Sheet() override;

    QLabel* titleLabel() const { return title_; }
    // Where the sheet's content goes, between the title and the footer.
    QVBoxLayout* body() const { return body_; }
    QHBoxLayout* footer() const { return footer_; }

    // "Cancel" at the leading end: closes the sheet (reject).
    QPushButton* addCancelButton(const QString& text = QStringLiteral("Cancel"));
    // A button at the trailing end of the title row (a sheet's "Done"); it
    // does not close the sheet by itself.
    QPushButton* addHeaderButton(const QString& text);
    // The primary action at the trailing end, in the accent, with an
    // optional symbol (drawn in the accent's ink); the sheet's default
    // button, which Return presses. It does not close the sheet by itself.
    QPushButton* addPrimaryButton(const QString& text, const QString& symbol = {});

    // Shows the sheet window-modal over its parent; deleted when closed when
    // `deleteOnClose`.
    void present(bool deleteOnClose = true);

    // Number of sheets shown now (all editors).
    static int presentedCount();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void setPresented(bool presented);

    editor::EditorViewModel* editor_;
    bool presented_ = false;
    QLabel* title_;
    QHBoxLayout* header_;
    QVBoxLayout* body_;
    QHBoxLayout* footer_;
    bool footerStretched_ = false;
};

}  // namespace brim::views::kit
