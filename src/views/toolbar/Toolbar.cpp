/*
 * Builds the editor's top bar: home, undo and redo on the left, the project title and save status
 * in the middle, and the caption generator and the panel and sheet buttons on the right.
 * addIconButton makes each icon button and records it under its title, so refresh can find it by
 * name. refresh keeps all of the bar's state in step. It runs on each editor change through
 * observer_, on each caption job change, and after every panel or text press. It sets enablement
 * from toolbarEnabled, the panel highlights, the title, the save status and the caption button.
 */
#include "views/toolbar/Toolbar.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QToolButton>

#include "platform/Log.h"
#include "views/Icons.h"
#include "views/Theme.h"
#include "views/Tokens.h"
#include "views/kit/Spinner.h"
#include "views/toolbar/ProjectTitleView.h"
#include "views/toolbar/ToolbarRules.h"

namespace brim::views {

namespace {

using kit::Spinner;

// The muted colour of the save status text and its spinner.
QColor secondary() { return Theme::sand(); }

QString panelButtonStyle() {
    // The highlighted property selects the accent background for the button whose panel is open.
    return QStringLiteral("QToolButton { border: none; border-radius: %1px; padding: 4px; background: transparent; }"
                          "QToolButton:hover { background: %2; }"
                          "QToolButton[highlighted=\"true\"] { background: %3; }")
        .arg(Tokens::Radius::control)
        .arg(Tokens::css(Tokens::Fill::hover()), Tokens::css(Tokens::Accent::soft()));
}

}  // namespace

Toolbar::Toolbar(editor::EditorViewModel& editor, CaptionJob* captions, ToolbarBindings bindings, QWidget* parent)
    : QWidget(parent), editor_(editor), captions_(captions), bindings_(std::move(bindings)),
      observer_(editor, this, [this] { refresh(); }) {
    setObjectName("Toolbar");
    setFixedHeight(40);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Theme::ink());
    setPalette(pal);
    setStyleSheet(panelButtonStyle());

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 4, 14, 4);
    row->setSpacing(12);

    row->addWidget(addIconButton("Home", "house", "Back to your projects", [this] { editor_.goHome(); }));
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::VLine);
    divider->setFixedSize(5, 15);
    divider->setStyleSheet(QStringLiteral("color: %1;").arg(Tokens::css(Tokens::Fill::stroke())));
    row->addWidget(divider);
    row->addWidget(addIconButton("Undo", "arrow.uturn.backward", "Undo (Ctrl+Z)", [this] { editor_.undo(); }));
    row->addWidget(addIconButton("Redo", "arrow.uturn.forward", "Redo (Ctrl+Shift+Z)", [this] { editor_.redo(); }));
    row->addStretch(1);
    row->addSpacing(12);

    // The title group: the project's name in its slot and the save status.
    auto* titleGroup = new QHBoxLayout;
    titleGroup->setSpacing(6);
    title_ = new ProjectTitleView(editor_, 220, 18, this);
    titleGroup->addWidget(title_);
    QFont small = font();
    small.setPointSizeF(8.5);
    saveSpinner_ = new Spinner(10, secondary(), this);
    saveIcon_ = new QLabel(this);
    saveText_ = new QLabel(this);
    saveText_->setFont(small);
    titleGroup->addWidget(saveSpinner_);
    titleGroup->addWidget(saveIcon_);
    titleGroup->addWidget(saveText_);
    titleGroup->addSpacing(220 - 70);  // balances the name so it sits in the middle
    row->addLayout(titleGroup);

    row->addSpacing(12);
    row->addStretch(1);

    captionButton_ = new QPushButton(this);
    captionButton_->setObjectName("GenerateCaptions");
    captionButton_->setCursor(Qt::PointingHandCursor);
    QFont captionFont = font();
    captionFont.setPointSizeF(9);
    captionFont.setWeight(QFont::DemiBold);
    captionButton_->setFont(captionFont);
    captionButton_->setIcon(Icons::icon("captions.bubble.fill", Theme::onAccent(), 14));
    // Without a caption job the click only logs, and only the first time in the process, because
    // logged is static.
    connect(captionButton_, &QPushButton::clicked, this, [this] {
        if (captions_)
            captions_->generateCaptions();
        else {
            static bool logged = false;
            if (!std::exchange(logged, true)) platform::log("generating captions skipped: not available in this build");
        }
    });
    row->addWidget(captionButton_);

    auto* panels = new QHBoxLayout;
    panels->setSpacing(14);
    // Each panel button sets the right panel to what toggledPanel gives for the open panel and
    // this one, then refreshes so the highlight follows at once.
    auto toggle = [this](RightPanel panel) {
        return [this, panel] {
            bindings_.setRightPanel(toggledPanel(bindings_.rightPanel(), panel));
            refresh();
        };
    };
    panels->addWidget(addIconButton("Adjust", "slider.horizontal.3", "Adjust — position, scale & video settings",
                                    toggle(RightPanel::inspector)));
    panels->addWidget(addIconButton("Text", "textformat", "Text overlays — drawn above the video, images and captions",
                                    [this] { pressText(); }));
    panels->addWidget(addIconButton("Captions", "text.bubble", "Edit captions", toggle(RightPanel::captions)));
    panels->addWidget(addIconButton("Filters", "camera.filters", "Filters & colour grade",
                                    [this] { bindings_.showSheet(Sheet::filterLibrary); }));
    panels->addWidget(addIconButton("Thumbnail", "photo.badge.plus", "Design a thumbnail",
                                    [this] { bindings_.showSheet(Sheet::thumbnail); }));
    panels->addWidget(addIconButton("Export", "square.and.arrow.up", "Export video (Ctrl+E, or File ▸ Export…)",
                                    [this] { bindings_.showSheet(Sheet::exportVideo); }));
    row->addLayout(panels);

    if (captions_)
        captions_->changed = [self = QPointer<Toolbar>(this)] {
            if (self) self->refresh();
        };
    // The first refresh sets enablement, highlights and status from the start.
    refresh();
}

QToolButton* Toolbar::addIconButton(const QString& title, const QString& symbol, const QString& help,
                                    std::function<void()> action) {
    auto* b = new QToolButton(this);
    b->setObjectName(title);
    b->setText(title);
    b->setToolButtonStyle(Qt::ToolButtonIconOnly);
    b->setIcon(Icons::icon(symbol, Theme::cream(), 18));
    b->setIconSize(QSize(18, 18));
    b->setToolTip(help);
    b->setAutoRaise(true);
    b->setCursor(Qt::PointingHandCursor);
    // The action is moved into the slot, and clicked's checked argument is ignored.
    connect(b, &QToolButton::clicked, this, [action = std::move(action)] { action(); });
    // button() searches these pairs by title; refresh looks up Undo, Redo, Captions, Thumbnail,
    // Export, Adjust and Text, all added here.
    buttons_.emplace_back(title, b);
    return b;
}

QLabel* Toolbar::titleLabel() const { return title_->nameLabel(); }

QToolButton* Toolbar::button(const QString& title) const {
    for (const auto& [name, b] : buttons_)
        if (name == title) return b;
    // An unknown title gives nullptr.
    return nullptr;
}

void Toolbar::pressText() {
    const bool hasOverlays = !editor_.textOverlays.get().empty();
    // textButtonAction chooses between adding an overlay and toggling the text panel, from whether
    // overlays exist and which panel is open.
    if (textButtonAction(hasOverlays, bindings_.rightPanel()) == TextButtonAction::addOverlay) {
        // The overlay's own request opens the text panel.
        editor_.addTextOverlay(std::nullopt, std::nullopt);
    } else {
        bindings_.setRightPanel(toggledPanel(bindings_.rightPanel(), RightPanel::text));
    }
    refresh();
}

void Toolbar::refresh() {
    // Without a caption job, transcribing is false and the job is never read.
    const bool transcribing = captions_ && captions_->isTranscribing();
    const auto enabled = toolbarEnabled({.hasUndo = !editor_.undoStack().empty(),
                                         .hasRedo = !editor_.redoStack().empty(),
                                         .hasCaptions = !editor_.captions.get().empty(),
                                         .duration = editor_.duration.get(),
                                         .transcribing = transcribing});
    button("Undo")->setEnabled(enabled.undo);
    button("Redo")->setEnabled(enabled.redo);
    button("Captions")->setEnabled(enabled.captions);
    button("Thumbnail")->setEnabled(enabled.thumbnail);
    button("Export")->setEnabled(enabled.exportVideo);

    const RightPanel panel = bindings_.rightPanel();
    for (const auto& [name, which] : {std::pair{QStringLiteral("Adjust"), RightPanel::inspector},
                                      std::pair{QStringLiteral("Text"), RightPanel::text},
                                      std::pair{QStringLiteral("Captions"), RightPanel::captions}}) {
        QToolButton* b = button(name);
        const bool on = panel == which;
        // Only a changed highlight is written; unpolish and polish make the style sheet match the
        // new property value.
        if (b->property("highlighted").toBool() != on) {
            b->setProperty("highlighted", on);
            b->style()->unpolish(b);
            b->style()->polish(b);
        }
    }

    title_->refresh();

    using SaveState = editor::EditorViewModel::SaveState;
    const SaveState state = editor_.saveState.get();
    // The spinner shows only while saving; otherwise the icon takes its place.
    saveSpinner_->setVisible(state == SaveState::saving);
    saveIcon_->setVisible(state != SaveState::saving);
    if (state == SaveState::saving) {
        saveText_->setText(QStringLiteral("Saving…"));
        saveText_->setStyleSheet(QStringLiteral("color: %1;").arg(secondary().name()));
    } else if (state == SaveState::saved) {
        saveIcon_->setPixmap(Icons::pixmap("checkmark.circle.fill", 11, QColor(52, 199, 89, 204), devicePixelRatioF()));
        saveText_->setText(QStringLiteral("Saved"));
        saveText_->setStyleSheet(QStringLiteral("color: %1;").arg(secondary().name()));
    } else {
        // Any state other than saving and saved reads as not saved, in orange.
        saveIcon_->setPixmap(Icons::pixmap("exclamationmark.triangle.fill", 11, QColor(255, 149, 0), devicePixelRatioF()));
        saveText_->setText(QStringLiteral("Not saved"));
        saveText_->setStyleSheet(QStringLiteral("color: rgb(255,149,0);"));
    }

    // Caption generation: the accent pill, half strength while transcribing.
    captionButton_->setEnabled(enabled.generateCaptions);
    QString label = QStringLiteral("Generate Captions");
    if (transcribing) {
        const std::string status = captions_->transcriptionStatus();
        // An empty status from the job falls back to "Transcribing…".
        label = status.empty() ? QStringLiteral("Transcribing…") : QString::fromStdString(status);
    }
    if (captionButton_->text() != label) captionButton_->setText(label);
    // The icon is cleared while transcribing and set again otherwise.
    captionButton_->setIcon(transcribing ? QIcon() : Icons::icon("captions.bubble.fill", Theme::onAccent(), 14));
    // The accent fill is at half alpha while transcribing; the disabled rule keeps the same text
    // colour.
    const double alpha = transcribing ? 0.5 : 1.0;
    captionButton_->setStyleSheet(
        QStringLiteral("QPushButton { color: %1; background: %2; border: none; border-radius: %3px;"
                       " padding: 2px 8px; }"
                       "QPushButton:disabled { color: %1; }")
            .arg(Theme::onAccent().name(), Tokens::css(Tokens::withAlpha(Tokens::Accent::fill(), alpha)))
            .arg(Tokens::Radius::control));
}


}  // namespace brim::views
