/*
 * Builds the preview's transport buttons and its timecode read-out over the editor view model.
 * Clicks go straight to the editor (stepFrame, togglePlay, isPreviewFullscreen). Each widget's
 * refresh() reads the editor back whenever its EditorObserver fires. The timecode label also
 * subscribes to the clock, so it follows the playhead between other editor changes.
 */
#include "views/preview/Transport.h"

#include <QHBoxLayout>
#include <QToolButton>

#include "views/Icons.h"
#include "views/Style.h"
#include "views/Tokens.h"
#include "views/widgets/Timecode.h"

namespace brim::views::preview {

QToolButton* transportButton(QWidget* parent, const QString& name, const QString& symbol, const QString& help,
                             int iconSize) {
    auto* b = new QToolButton(parent);
    b->setObjectName(name);
    b->setText(name);
    b->setToolButtonStyle(Qt::ToolButtonIconOnly);
    // The icon is drawn at the same size that setIconSize gets, so Qt does not rescale it.
    b->setIcon(Icons::icon(symbol, Tokens::Text::primary(), iconSize));
    b->setIconSize(QSize(iconSize, iconSize));
    b->setToolTip(help);
    // Tab focus only: clicking a button does not move the keyboard focus onto it.
    b->setFocusPolicy(Qt::TabFocus);
    Style::setButtonKind(b, ButtonKind::icon);
    return b;
}

TransportControls::TransportControls(editor::EditorViewModel& editor, QWidget* parent)
    : QWidget(parent), editor_(editor), observer_(editor, this, [this] { refresh(); }) {
    setObjectName("TransportControls");
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(18);
    previous_ = transportButton(this, "Previous frame", "backward.frame.fill", "Previous frame", 14);
    play_ = transportButton(this, "Play", "play.fill", "Play / pause (Space)", 16);
    next_ = transportButton(this, "Next frame", "forward.frame.fill", "Next frame", 14);
    fullScreen_ = transportButton(this, "Full screen", "arrow.up.left.and.arrow.down.right", "Full-screen preview (F)", 14);
    for (QToolButton* b : {previous_, play_, next_, fullScreen_}) row->addWidget(b, 0, Qt::AlignVCenter);
    connect(previous_, &QToolButton::clicked, this, [this] { editor_.stepFrame(-1); });
    connect(play_, &QToolButton::clicked, this, [this] { editor_.togglePlay(); });
    connect(next_, &QToolButton::clicked, this, [this] { editor_.stepFrame(1); });
    connect(fullScreen_, &QToolButton::clicked, this, [this] {
        // An empty timeline (duration 0) never enters full screen; refresh also disables the
        // button in that case.
        if (editor_.duration.get() > 0) editor_.isPreviewFullscreen.set(true);
    });
    refresh();
}

void TransportControls::refresh() {
    const bool playing = editor_.isPlaying.get();
    // shownPlaying_ starts false, matching the play icon the button was built with, so the icon is
    // only rebuilt when the playing state actually flips.
    if (playing != shownPlaying_) {
        shownPlaying_ = playing;
        play_->setIcon(Icons::icon(playing ? "pause.fill" : "play.fill", Tokens::Text::primary(), 16));
        play_->setText(playing ? "Pause" : "Play");
    }
    // Reread on every editor change, so the button turns on as soon as the first clip gives the
    // timeline a duration.
    fullScreen_->setEnabled(editor_.duration.get() > 0);
}

TimecodeLabel::TimecodeLabel(editor::EditorViewModel& editor, QWidget* parent)
    : QLabel(parent), editor_(editor), observer_(editor, this, [this] { refresh(); }) {
    setObjectName("Timecode");
    setFont(Tokens::monospacedDigitFont(Tokens::Type::caption));
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, Tokens::Text::secondary());
    setPalette(pal);
    setTextInteractionFlags(Qt::NoTextInteraction);
    // The subscription is kept in clock_ for the label's lifetime; playhead ticks would otherwise
    // wait for the next general editor change.
    clock_ = editor_.clock.time.subscribe([this](const double&) { refresh(); });
    refresh();
}

void TimecodeLabel::refresh() {
    const QString text = timecode(editor_.clock.time.get()) + " / " + timecode(editor_.duration.get());
    // Clock ticks that leave the shown text unchanged skip setText and its repaint.
    if (text != this->text()) setText(text);
}

}  // namespace brim::views::preview
