#pragma once
// The two building blocks of the home screen: the large action button of the
// brand column and one project's row in the list.
#include <QAbstractButton>
#include <QPointer>
#include <QWidget>
#include <functional>

#include "views/home/ProjectSummary.h"
#include "views/widgets/InlineNameField.h"

class QLabel;
class QToolButton;
class QVBoxLayout;

namespace brim::views {


class HomeActionButton : public QAbstractButton {
public:
    HomeActionButton(const QString& title, const QString& symbol, bool prominent, std::function<void()> action,
                     QWidget* parent = nullptr);
    QSize sizeHint() const override { return {280, 34}; }
    bool prominent() const { return prominent_; }
    bool hovering() const { return hovering_; }

protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;

private:
    QString symbol_;
    bool prominent_;
    bool hovering_ = false;
};

struct ProjectRowActions {
    std::function<void()> open;
    std::function<void()> beginRename;
    std::function<void(const QString&)> commitRename;
    std::function<void()> cancelRename;
    std::function<void()> duplicate;
    std::function<void()> remove;  // asks to move it to the Trash
};

class ProjectRow : public QWidget {
public:
    ProjectRow(const ProjectSummary& project, bool renaming, ProjectRowActions actions, QWidget* parent = nullptr);

    const ProjectSummary& project() const { return project_; }
    bool renaming() const { return renaming_; }
    void setRenaming(bool renaming);
    bool hovering() const { return hovering_; }
    // The four icon buttons: "Show in Finder", "Duplicate project",
    // "Rename project", "Delete project".
    QToolButton* actionButton(const QString& tooltip) const;
    bool actionsVisible() const;
    InlineNameField* nameField() const { return field_; }
    QLabel* nameLabel() const { return name_; }
    void setHovering(bool hovering);

protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
    void focusInEvent(QFocusEvent*) override;
    void focusOutEvent(QFocusEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void updateLook();
    // The keyboard focus is on the row or one of its actions.
    bool focusWithin() const;

    ProjectSummary project_;
    bool renaming_;
    ProjectRowActions actions_;
    bool hovering_ = false;
    bool pressed_ = false;
    QVBoxLayout* text_;
    QLabel* name_;
    QLabel* subtitle_;
    QPointer<InlineNameField> field_;
    std::vector<QToolButton*> buttons_;
};

}  // namespace brim::views
