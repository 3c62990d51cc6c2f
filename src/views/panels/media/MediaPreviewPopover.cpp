/*
 * Implements the library's preview popup. PlayerHolder owns a private player: `load` asks the
 * builder for a playable item of the media's document and installs a periodic time observer, and
 * both report through `changed`. PreviewBox draws the player's surface for playable items that
 * have a holder, and the thumbnail fitted on black otherwise, with a waveform glyph added for
 * audio. MediaPreviewPopover stacks the box, the controls (play button, scrubber, time) and the
 * name. It loads and plays on construction and refreshes its controls on each `changed`. Teardown
 * order matters: the box and its surface go before the holder and its player.
 */
#include "views/panels/media/MediaPreviewPopover.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QSignalBlocker>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "editor/EditorViewModel.h"
#include "media/MediaItem.h"
#include "views/Icons.h"
#include "views/Style.h"
#include "views/Theme.h"
#include "views/Tokens.h"
#include "views/kit/KitText.h"
#include "views/panels/media/MediaLibraryLogic.h"
#include "views/preview/PlayerSurface.h"
#include "views/widgets/Timecode.h"

namespace brim::views::media_panel {

using models::MediaKind;

// ---- PlayerHolder

PlayerHolder::PlayerHolder(std::unique_ptr<playback::Player> player, Builder build)
    : player_(std::move(player)), build_(std::move(build)) {}

// Marking `alive_` false makes any build still in flight drop its result instead of touching a
// destroyed holder; the time observer is removed only if `load` installed one.
PlayerHolder::~PlayerHolder() {
    *alive_ = false;
    if (observer_ >= 0) player_->removeTimeObserver(observer_);
}

// Lets the scrubber move the reported time at once, before the player's next observer tick.
void PlayerHolder::setCurrent(double seconds) {
    current_ = seconds;
    if (changed) changed();
}

void PlayerHolder::load(const media::MediaItem& item) {
    // Each load bumps the generation, and a build whose generation is stale is ignored. For
    // example, load A gets 1 and load B gets 2; if A's build finishes after that, 1 != 2 and A is
    // dropped.
    const int generation = ++generation_;
    if (build_) {
        // The callback holds only a weak pointer to the flag, so it returns without using `this`
        // once the holder is gone.
        std::weak_ptr<bool> alive = alive_;
        build_(previewDocument(item), [this, alive, generation](playback::PlayerItem built) {
            auto living = alive.lock();
            if (!living || !*living || generation != generation_) return;
            player_->replaceCurrentItem(built);
            // A null built item leaves the length at 0.
            duration_ = built ? built->duration : 0;
            if (changed) changed();
        });
    }
    // Installed on the first load only; later loads reuse the same observer.
    if (observer_ < 0)
        observer_ = player_->addPeriodicTimeObserver(observerInterval, [this](double t) {
            // The player is the holder's own: it never outlives it.
            current_ = t;
            if (changed) changed();
        });
}

// ---- The picture box

class PreviewBox : public QWidget {
public:
    PreviewBox(editor::EditorViewModel& editor, std::shared_ptr<media::MediaItem> item, PlayerHolder* holder,
               QSize size, QWidget* parent)
        : QWidget(parent), item_(std::move(item)), holder_(holder) {
        setFixedSize(size);
        // Images, and items shown without a holder, get no surface, so paintEvent falls back to
        // the thumbnail.
        if (holder_ && item_->kind() != MediaKind::image) {
            surface_ = std::make_unique<preview::PlayerSurface>(holder_->player(), nullptr, editor.scheduler());
            surface_->onRedraw = [this] { update(); };
            surface_->onFrameSize = [this](int w, int h) {
                if (holder_->onSurfaceSize) holder_->onSurfaceSize(w, h);
            };
            // Active for exactly the box's lifetime; the destructor switches it off again.
            surface_->setActive(true);
        }
    }
    ~PreviewBox() override {
        if (surface_) surface_->setActive(false);
    }
    preview::PlayerSurface* surface() const { return surface_.get(); }

protected:
    // The surface gets the box size in device pixels plus a canvas picked by the item's nearest
    // aspect. A 200×112 box at ratio 2 draws at 400×224, and a landscape item uses the 1920×1080
    // canvas. Any aspect outside the three cases falls back to vertical.
    void resizeEvent(QResizeEvent*) override {
        if (!surface_) return;
        const qreal dpr = devicePixelRatioF();
        const auto canvas = [&] {
            const auto size = item_->naturalSize();
            switch (nearestAspect(size.width, size.height)) {
            case models::AspectRatio::vertical: return QSize(1080, 1920);
            case models::AspectRatio::landscape: return QSize(1920, 1080);
            case models::AspectRatio::square: return QSize(1080, 1080);
            }
            return QSize(1080, 1920);
        }();
        surface_->setDrawnSize(QSize(qRound(width() * dpr), qRound(height() * dpr)), canvas);
    }
    // Everything is clipped to the rounded box on black. A thumbnail is letterboxed: a 1000×500
    // image in a 200×200 box draws at 200×100, starting at y = 50.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), Tokens::Radius::button, Tokens::Radius::button);
        p.setClipPath(shape);
        p.fillRect(rect(), Qt::black);
        if (surface_) {
            surface_->paint(p, QRectF(rect()));
        } else if (auto thumb = item_->thumbnail(); thumb && !thumb->isNull()) {
            const QSizeF fitted = QSizeF(thumb->size()).scaled(QSizeF(size()), Qt::KeepAspectRatio);
            const QRectF target((width() - fitted.width()) / 2, (height() - fitted.height()) / 2, fitted.width(),
                                fitted.height());
            p.drawImage(target, *thumb);
        }
        // The waveform is drawn last, centred over whatever picture is there.
        if (item_->kind() == MediaKind::audio) {
            constexpr int glyph = 40;
            const QPixmap wave = Icons::pixmap(QStringLiteral("waveform"), glyph, Tokens::white(0.5), devicePixelRatioF());
            p.drawPixmap(QRect((width() - glyph) / 2, (height() - glyph) / 2, glyph, glyph), wave);
        }
    }

private:
    std::shared_ptr<media::MediaItem> item_;
    PlayerHolder* holder_;
    std::unique_ptr<preview::PlayerSurface> surface_;
};

// ---- The popover

namespace {
constexpr int controlIcon = 12;
// The slider works in whole milliseconds: 2.5 s is the value 2500.
constexpr int sliderUnitsPerSecond = 1000;
}  // namespace

MediaPreviewPopover::MediaPreviewPopover(editor::EditorViewModel& editor, std::shared_ptr<media::MediaItem> item,
                                         std::unique_ptr<PlayerHolder> holder, QWidget* parent)
    : QWidget(parent, Qt::Popup), editor_(editor), item_(std::move(item)), holder_(std::move(holder)) {
    setAttribute(Qt::WA_TranslucentBackground, false);
    setObjectName(QStringLiteral("mediaPreviewPopover"));
    setFocusPolicy(Qt::StrongFocus);
    const auto natural = item_->naturalSize();
    const QSizeF box = previewBoxSize(item_->kind(), natural.width, natural.height);
    const QSize boxSize(qRound(box.width()), qRound(box.height()));

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(int(popoverInset), int(popoverInset), int(popoverInset), int(popoverInset));
    column->setSpacing(Tokens::Space::s);
    const bool plays = item_->kind() != MediaKind::image;
    // An image gets a null holder here even when one was passed, so it always shows its thumbnail.
    box_ = new PreviewBox(editor, item_, plays ? holder_.get() : nullptr, boxSize, this);
    column->addWidget(box_, 0, Qt::AlignHCenter);

    // Without this block the play button, scrubber and time label stay null; refreshControls and
    // toggle check for that before using them.
    if (plays && holder_) {
        auto* controls = new QWidget(this);
        auto* row = new QHBoxLayout(controls);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(Tokens::Space::s);
        playButton_ = new QToolButton(controls);
        Style::setButtonKind(playButton_, ButtonKind::secondary);
        playButton_->setFocusPolicy(Qt::NoFocus);  // Space belongs to the popup itself
        playButton_->setFixedSize(Tokens::Size::controlHeight + 4, Tokens::Size::controlHeight);
        playButton_->setIconSize(QSize(controlIcon, controlIcon));
        connect(playButton_, &QToolButton::clicked, this, [this] { toggle(); });
        scrubber_ = new QSlider(Qt::Horizontal, controls);
        scrubber_->setFocusPolicy(Qt::NoFocus);
        time_ = kit::makeLabel(QString(), Tokens::Type::caption2, Tokens::Text::secondary(), controls);
        time_->setFont(Tokens::monospacedDigitFont(Tokens::Type::caption2));
        // A fixed width measured on "00:00.0" keeps the scrubber from shifting as the digits
        // change.
        time_->setFixedWidth(QFontMetrics(time_->font()).horizontalAdvance(QStringLiteral("00:00.0")) + 2);
        row->addWidget(playButton_);
        row->addWidget(scrubber_, 1);
        row->addWidget(time_);
        controls->setFixedWidth(boxSize.width());
        column->addWidget(controls, 0, Qt::AlignHCenter);

        // A drag pauses the player and seeks exactly as it goes; letting go
        // plays again only when playback is wanted.
        connect(scrubber_, &QSlider::sliderPressed, this, [this] { holder_->player().pause(); });
        connect(scrubber_, &QSlider::sliderReleased, this, [this] {
            if (playing_) holder_->player().play();
        });
        // Every value change seeks, including track clicks and drags. refreshControls blocks
        // signals, so its own setValue never seeks.
        connect(scrubber_, &QSlider::valueChanged, this, [this](int value) { scrubTo(value); });
        // Cleared again in the destructor, so a late tick never calls into a destroyed popover.
        holder_->changed = [this] { refreshControls(); };
    }

    auto* name = kit::makeElidedLabel(mediaName(item_->url()), Tokens::Type::caption, Tokens::Text::primary(), this);
    name->setAlignment(Qt::AlignHCenter);
    name->setFixedWidth(boxSize.width());
    column->addWidget(name, 0, Qt::AlignHCenter);
    // Popup width is the box width plus the inset on both sides.
    setFixedWidth(boxSize.width() + 2 * int(popoverInset));

    // `playing_` is set true to match the play call, so the button shows pause from the start.
    if (plays && holder_) {
        // Opening: load the file and play it from the start.
        holder_->load(*item_);
        holder_->player().play();
        playing_ = true;
        refreshControls();
    }
}

// Members are destroyed before the QWidget base deletes children, so the holder would die before
// the box. Deleting the box here lets its surface release the player while that player still
// exists.
MediaPreviewPopover::~MediaPreviewPopover() {
    if (holder_) {
        holder_->changed = nullptr;
        holder_->player().pause();
    }
    delete box_;  // its surface lets go of the player before the holder goes
    box_ = nullptr;
}

QSize MediaPreviewPopover::boxSize() const { return box_ ? box_->size() : QSize(); }

// With no holder this does nothing, and `playing_` keeps its value.
void MediaPreviewPopover::toggle() {
    if (!holder_) return;
    if (playing_)
        holder_->player().pause();
    else
        holder_->player().play();
    playing_ = !playing_;
    refreshControls();
}

// The time is set before the seek, so the label shows the target at once: 1500 becomes 1.5 s.
void MediaPreviewPopover::scrubTo(int value) {
    const double seconds = double(value) / sliderUnitsPerSecond;
    holder_->setCurrent(seconds);
    holder_->player().seek(seconds, 0, 0, nullptr);
}

// The range is rounded up to whole milliseconds: an upper of 3.2004 s gives 0..3201. The current
// time is clamped to the upper bound, so 4 s shows 3200. While the user holds the slider, its
// value is left alone so the refresh doesn't fight the drag.
void MediaPreviewPopover::refreshControls() {
    if (!holder_ || !scrubber_) return;
    const double upper = scrubberUpper(holder_->duration(), item_->duration());
    const QSignalBlocker quiet(scrubber_);
    scrubber_->setRange(0, int(std::ceil(upper * sliderUnitsPerSecond)));
    if (!scrubber_->isSliderDown())
        scrubber_->setValue(int(std::lround(std::min(holder_->current(), upper) * sliderUnitsPerSecond)));
    time_->setText(timecode(holder_->current()));
    playButton_->setIcon(Icons::icon(playing_ ? QStringLiteral("pause.fill") : QStringLiteral("play.fill"),
                                     Tokens::Text::primary(), controlIcon));
    playButton_->setToolTip(playing_ ? QStringLiteral("Pause") : QStringLiteral("Play"));
}

// The popup goes past the farther right edge of the anchor and `clearOf`, plus a 6-px gap, and is
// vertically centred on the anchor. If it would leave the screen on the right, it moves before the
// nearer left edge instead.
void MediaPreviewPopover::showBeside(QWidget* anchor, QWidget* clearOf) {
    adjustSize();
    QRect target(QPoint(0, 0), sizeHint().expandedTo(size()));
    const QRect a(anchor->mapToGlobal(QPoint(0, 0)), anchor->size());
    const QRect clear = clearOf ? QRect(clearOf->mapToGlobal(QPoint(0, 0)), clearOf->size()) : a;
    constexpr int gap = 6;
    target.moveTopLeft(QPoint(std::max(a.right(), clear.right()) + gap, a.center().y() - target.height() / 2));
    if (QScreen* screen = anchor->screen()) {
        const QRect room = screen->availableGeometry();
        if (target.right() > room.right()) target.moveRight(std::min(a.left(), clear.left()) - gap);
        // The top is kept inside the screen's free area. With room from 0 to 999 and a height of
        // 300, the top lands in [0, 699]; the max pins a popup taller than the room to the top.
        target.moveTop(std::clamp(target.top(), room.top(), std::max(room.top(), room.bottom() - target.height())));
    }
    move(target.topLeft());
    show();
    // Focus is taken so keyPressEvent gets Space and Escape.
    setFocus(Qt::PopupFocusReason);
}

void MediaPreviewPopover::keyPressEvent(QKeyEvent* event) {
    // A popup holds the keyboard: Space keeps its meaning of the editor
    // (here: close the preview and end the selection).
    if (event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier) {
        editor_.toggleMediaPreview();
        return;
    }
    // Closing hides the popup, and hideEvent then reports it through onClosed.
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

// This runs on every hide. MediaRow::closePopover clears onClosed first, so only a hide the row
// didn't ask for reaches the callback.
void MediaPreviewPopover::hideEvent(QHideEvent* event) {
    if (holder_) holder_->player().pause();
    QWidget::hideEvent(event);
    if (onClosed) onClosed();
}

// The fill is opaque and the border is one pixel. The rect is inset by half a pixel so the stroke
// lands on whole pixels.
void MediaPreviewPopover::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), Theme::surfaceRaised());
    p.setPen(QPen(Tokens::Fill::stroke(), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
}

}  // namespace brim::views::media_panel
