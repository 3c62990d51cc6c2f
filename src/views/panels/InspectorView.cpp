/*
 * Builds the Adjust panel and keeps it current: a header, a divider and a scroll area whose
 * content holds one block for each section the inspector rules pick for the selection. Each editor
 * change the observer reports runs refresh. Refresh recomputes the title and the shape (the
 * sections plus the selected item's id), rebuilds the blocks only when the shape has changed, and
 * then has every block show fresh copies of the clip or segment. Blocks keep only the item's id
 * and send every edit through the editor's setters, so a rebuild can drop them without losing
 * state. Playhead moves are folded into one deferred followPlayhead per event-loop turn.
 */
#include "views/panels/InspectorView.h"

#include "filters/FilterPreset.h"
#include "views/Icons.h"
#include "views/Style.h"
#include "views/Theme.h"
#include "views/Tokens.h"
#include "views/ViewState.h"
#include "views/kit/PanelScroll.h"
#include "views/kit/Divider.h"
#include "views/kit/KitText.h"
#include "views/kit/SectionHeader.h"
#include "views/kit/SliderRow.h"
#include "views/kit/Toggle.h"
#include "views/menus/KeyRouting.h"
#include "views/widgets/EditableNumber.h"
#include "views/widgets/Timecode.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSlider>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <tuple>

namespace brim::views {

// The base of every section. rebuild creates one block per section, refresh calls update on each
// block after every editor change, and followPlayhead calls playheadMoved only on a keyframed
// clip. A block therefore has to draw its values from update, not from its constructor alone.
class InspectorView::Block : public QWidget {
public:
    using QWidget::QWidget;
    // Shows fresh copies of the selection; calls no operation.
    virtual void update(const std::optional<models::Clip>& clip, const std::optional<models::FilterClip>& segment) = 0;
    // The playhead moved: what is shown at the playhead follows.
    virtual void playheadMoved(const models::Clip&) {}
};

// The blocks live in a namespace of their own: the library is built in
// unity batches, where anonymous namespaces of several files meet.
namespace inspector {
namespace {

using Clip = models::Clip;

// The column of one section: items 12 px apart, no insets.
QVBoxLayout* sectionColumn(QWidget* section) {
    auto* column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    // All blocks share this spacing, so items inside a section line up at one rhythm whichever
    // sections are shown.
    column->setSpacing(Tokens::Space::l);
    return column;
}

// Explanatory notes and tips: the smallest type, dimmed, wrapping.
QLabel* note(const QString& text, QWidget* parent) {
    auto* label = kit::makeLabel(text, Tokens::Type::caption2, Tokens::Text::tertiary(), parent);
    label->setWordWrap(true);
    return label;
}

// The pixmap is drawn at the parent's device pixel ratio, so the parent must not be null. The
// fixed size keeps the label square at `size` logical pixels whatever the pixmap's pixel count.
QLabel* symbolLabel(const QString& symbol, const QColor& color, int size, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setPixmap(Icons::pixmap(symbol, size, color, parent->devicePixelRatioF()));
    label->setFixedSize(size, size);
    return label;
}

// A small push button with a leading symbol.
QPushButton* smallButton(const QString& text, const QString& symbol, QWidget* parent) {
    auto* button = kit::smallButton(text, parent);
    // An empty symbol gives a plain text button, as with Reset transform and Reset speed.
    if (!symbol.isEmpty()) {
        button->setIcon(Icons::icon(symbol, Tokens::Text::primary(), 12));
        button->setIconSize({12, 12});
    }
    return button;
}

// A borderless symbol button.
QToolButton* symbolButton(const QString& symbol, const QColor& color, int size, const QString& toolTip,
                          QWidget* parent) {
    // Auto-raise draws the button with no frame until it is hovered.
    auto* button = new QToolButton(parent);
    button->setIcon(Icons::icon(symbol, color, size));
    button->setIconSize({size, size});
    button->setAutoRaise(true);
    button->setToolTip(toolTip);
    // The accessible name repeats the tooltip, because an icon-only button has no text for a
    // screen reader to read.
    button->setAccessibleName(toolTip);
    // Strong focus lets the button take the keyboard by Tab as well as by click.
    button->setFocusPolicy(Qt::StrongFocus);
    Style::setButtonKind(button, ButtonKind::icon);
    return button;
}

QHBoxLayout* rowLayout(QWidget* row, int spacing = Tokens::Space::s) {
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

// Every row of the panel shares one label column and one value column (the
// number, then its unit), so sliders start and numbers end at one edge.
constexpr int labelColumn = 62;
// The speed scale's right-hand spacing is built from this width too, so changing it moves those
// marks with every row.
constexpr int numberColumn = 44;

kit::SliderRow* panelRow(const QString& label, double lower, double upper, int fractionDigits, const QString& unit,
                         QWidget* parent) {
    // Every row gets the same label and number widths, which is what lines up the slider starts
    // and number ends across all blocks.
    auto* row = new kit::SliderRow(label, lower, upper, parent, fractionDigits, numberColumn, labelColumn);
    row->setUnit(unit);
    return row;
}

// ---- The fade pair

class FadePair final : public QWidget {
public:
    // Shared by the audio and image blocks. The range is set from the clip's length here and kept
    // up to date by update, while the edits go out through the editor by the clip's id.
    FadePair(editor::EditorViewModel& editor, const Clip& clip, const QString& inTip, const QString& outTip,
             QWidget* parent)
        : QWidget(parent), editor_(editor), id_(clip.id) {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(Tokens::Space::m);
        // Example: a 0.05 s clip still gets a range of 0 to 0.1 s, since maxFade never goes below
        // 0.1.
        const double longest = maxFade(clip.duration);
        in_ = panelRow(QStringLiteral("In"), 0, longest, 1, QStringLiteral("s"), this);
        out_ = panelRow(QStringLiteral("Out"), 0, longest, 1, QStringLiteral("s"), this);
        in_->setObjectName(QStringLiteral("Fade In"));
        out_->setObjectName(QStringLiteral("Fade Out"));
        in_->setToolTip(inTip);
        out_->setToolTip(outTip);
        wire(in_, true);
        wire(out_, false);
        column->addWidget(in_);
        column->addWidget(out_);
    }

    void update(const Clip& clip) {
        maxFade_ = maxFade(clip.duration);
        // Walks the in and out rows, each paired with its stored fade.
        for (auto [row, stored] : {std::pair{in_, clip.fadeIn}, std::pair{out_, clip.fadeOut}}) {
            // The range is touched only when the clip's length has moved the maximum. Example:
            // trimming a 6 s clip to 4 s lowers both rows to 0 to 4.
            if (row->upper() != maxFade_) row->setRange(0, maxFade_);
            // The slider is held inside the range, while the field, set last, shows the stored
            // value. Example: a stored 5 s fade on a 3 s clip puts the slider at 3 and shows 5.0
            // in the field.
            row->setValue(fadeSliderValue(stored, maxFade_));
            row->number()->setValue(stored);  // as stored, not limited
        }
    }

private:
    void wire(kit::SliderRow* row, bool fadeIn) {
        // setClipFade takes both fades. Each row passes only its own side, and the other side
        // stays nullopt, which leaves that fade as stored.
        auto set = [this, fadeIn](double seconds) {
            editor_.setClipFade(id_, fadeIn ? std::optional(seconds) : std::nullopt,
                                fadeIn ? std::nullopt : std::optional(seconds));
        };
        row->onChanged = set;
        // A typed value is clamped against the maximum from the latest update before it is sent,
        // so 9 typed on a 4 s clip sends 4.
        row->onTyped = [this, set](double typed) { set(typedFade(typed, maxFade_)); };
    }

    editor::EditorViewModel& editor_;
    models::Uuid id_;
    // Starts at the smallest maximum there can be, until the first update sets the clip's own.
    double maxFade_ = 0.1;
    kit::SliderRow* in_;
    kit::SliderRow* out_;
};

// ---- Transform and keyframes

// One keyframe: its diamond (visits it), time, scale and rotation, and a
// trash button.
class KeyframeRow final : public QWidget {
public:
    // A row is built per keyframe and rebuilt when the list changes, so it keeps no state beyond
    // what its buttons capture.
    KeyframeRow(editor::EditorViewModel& editor, const Clip& clip, const models::TransformKeyframe& keyframe,
                QWidget* parent)
        : QWidget(parent) {
        setObjectName(QStringLiteral("Keyframe"));
        auto* row = rowLayout(this, Tokens::Space::xs);
        row->setContentsMargins(6, 6, 6, 6);
        // The timeline time of the keyframe. Example: a clip starting at 10 s with a keyframe at
        // 2.5 s shows and seeks to 12.5 s.
        const double at = clip.timelineStart + keyframe.time;
        auto* diamond = symbolButton(QStringLiteral("diamond.fill"), Theme::accent(), 9,
                                     QStringLiteral("Go to this keyframe"), this);
        diamond->setObjectName(QStringLiteral("Visit keyframe"));
        QObject::connect(diamond, &QToolButton::clicked, this, [&editor, at] { editor.seek(at); });
        auto* time = new QLabel(timecode(at), this);
        time->setFont(Tokens::monospacedDigitFont(Tokens::Type::caption));
        kit::setTextColor(time, Tokens::Text::primary());
        auto* summary = kit::makeLabel(keyframeSummary(keyframe.scale, keyframe.rotation), Tokens::Type::caption2,
                                       Tokens::Text::secondary(), this);
        auto* trash = symbolButton(QStringLiteral("trash"), Tokens::Named::red(), 12,
                                   QStringLiteral("Delete this keyframe"), this);
        trash->setObjectName(QStringLiteral("Delete keyframe"));
        // The ids are captured by value, so the click deletes the right keyframe whatever the
        // panel has rebuilt since.
        QObject::connect(trash, &QToolButton::clicked, this,
                         [&editor, clipID = clip.id, keyframeID = keyframe.id] {
                             editor.deleteKeyframe(clipID, keyframeID);
                         });
        row->addWidget(diamond);
        row->addWidget(time);
        row->addStretch(1);
        row->addWidget(summary);
        row->addWidget(trash);
    }

protected:
    // Only fills a rounded rectangle in the quiet colour behind the row's children. There is no
    // outline, since the pen is off.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(Tokens::Fill::quiet());
        p.drawRoundedRect(QRectF(rect()), Tokens::Radius::control, Tokens::Radius::control);
    }
};

class TransformBlock final : public InspectorView::Block {
public:
    // The four rows come from transformRows in order, so rows_[i] always matches
    // transformRows()[i], which showRows relies on.
    TransformBlock(editor::EditorViewModel& editor, const Clip& clip, QWidget* parent)
        : Block(parent), editor_(editor), id_(clip.id) {
        setObjectName(QStringLiteral("Transform"));
        auto* column = sectionColumn(this);
        column->addWidget(new kit::SectionHeader(QStringLiteral("Transform"), kit::SectionHeader::Level::section, this));
        column->addWidget(note(QStringLiteral("Drag the video in the preview to move it, or drag a corner handle to "
                                              "scale. Values here are keyed to the playhead when this clip has "
                                              "keyframes."),
                               this));
        for (std::size_t i = 0; i < transformRows().size(); ++i) {
            const auto& spec = transformRows()[i];
            auto* row = panelRow(spec.label, spec.lower, spec.upper, spec.fractionDigits, spec.unit, this);
            row->setObjectName(spec.label);
            // A dragged value goes out as it is, while a typed one is first clamped to the row's
            // range, so a typed scale of 9 sends 4.
            row->onChanged = [this, which = spec.member](double value) { set(which, value); };
            row->onTyped = [this, which = spec.member](double typed) { set(which, typedTransform(which, typed)); };
            rows_[i] = row;
            column->addWidget(row);
        }
        auto* reset = smallButton(QStringLiteral("Reset transform"), {}, this);
        reset->setObjectName(QStringLiteral("Reset transform"));
        QObject::connect(reset, &QPushButton::clicked, this, [this] {
            // Two undo steps: the keyframes go (the clip keeps what it shows
            // at its start), then the identity.
            editor_.clearKeyframes(id_);
            // The arguments run scale, x, y, rotation, as in set. This one gives scale 1, no
            // offset and no rotation.
            editor_.setClipTransform(id_, 1, 0, 0, 0);
        });
        column->addWidget(reset, 0, Qt::AlignLeading);
        column->addWidget(kit::makeDivider(this));
        auto* header = new kit::SectionHeader(QStringLiteral("Keyframes"), kit::SectionHeader::Level::section, this);
        // The button is parented to the header and placed in its trailing slot, so it sits on the
        // Keyframes title line.
        auto* add = smallButton(QStringLiteral("Add"), QStringLiteral("diamond.fill"), header);
        add->setObjectName(QStringLiteral("Add keyframe"));
        add->setToolTip(QStringLiteral("Add a keyframe at the playhead"));
        QObject::connect(add, &QPushButton::clicked, this, [this] { editor_.addKeyframeAtPlayhead(id_); });
        header->addTrailing(add);
        column->addWidget(header);
        list_ = new QWidget(this);
        // list_ and empty_ are exclusive. showKeyframes shows exactly one of them on each update.
        listColumn_ = sectionColumn(list_);
        column->addWidget(list_);
        empty_ = note(QStringLiteral("No keyframes \u2014 the transform is static. Add keyframes at different "
                                     "playhead positions to animate zoom / pan / rotation."),
                      this);
        column->addWidget(empty_);
    }

    void update(const std::optional<Clip>& clip, const std::optional<models::FilterClip>&) override {
        // Without a clip the block keeps what it last showed. refresh drops the block itself once
        // the shape changes.
        if (!clip) return;
        showRows(*clip);
        showKeyframes(*clip);
    }
    // The list does not depend on the playhead, so only the four values are redrawn here.
    void playheadMoved(const Clip& clip) override { showRows(clip); }

private:
    // Only the edited member gets a value. Example: Rotation set to 30 sends nothing for scale, x
    // and y, and 30 for rotation, so the rest stay as stored.
    void set(TransformMember which, double value) {
        auto only = [which, value](TransformMember m) { return m == which ? std::optional(value) : std::nullopt; };
        editor_.setClipTransform(id_, only(TransformMember::scale), only(TransformMember::x),
                                 only(TransformMember::y), only(TransformMember::rotation));
    }

    void showRows(const Clip& clip) {
        // The current clock time is read here, not a time passed in, so a deferred call shows
        // where the playhead is by then.
        const auto values = transformAtPlayhead(clip, editor_.clock.time.get());
        for (std::size_t i = 0; i < rows_.size(); ++i) rows_[i]->setValue(member(values, transformRows()[i].member));
    }

    void showKeyframes(const Clip& clip) {
        const auto list = keyframeList(clip);
        // Each row's id, timeline time, scale and rotation. Moving the clip changes the times, so
        // the rows rebuild with new times and seek targets.
        std::vector<std::tuple<models::Uuid, double, double, double>> shown;
        for (const auto& k : list) shown.emplace_back(k.id, clip.timelineStart + k.time, k.scale, k.rotation);
        // Visibility is set on every update, even when the rows themselves stay.
        empty_->setVisible(list.empty());
        list_->setVisible(!list.empty());
        // An unchanged list keeps its rows, and with them whichever row's button has the keyboard
        // focus.
        if (shown == shownKeyframes_) return;
        shownKeyframes_ = std::move(shown);
        // takeAt returns null once the layout is empty, which ends the loop. Each layout item is
        // deleted at once, while its widget is left for deleteLater, since the row whose trash
        // button started this change may still be delivering that click.
        while (auto* item = listColumn_->takeAt(0)) {
            if (auto* w = item->widget()) w->deleteLater();
            delete item;
        }
        for (const auto& keyframe : list) listColumn_->addWidget(new KeyframeRow(editor_, clip, keyframe, list_));
    }

    editor::EditorViewModel& editor_;
    models::Uuid id_;
    // Null until the constructor fills all four.
    std::array<kit::SliderRow*, 4> rows_{};
    QWidget* list_;
    QVBoxLayout* listColumn_;
    QLabel* empty_;
    std::vector<std::tuple<models::Uuid, double, double, double>> shownKeyframes_;
};

// ---- Speed

class SpeedBlock final : public InspectorView::Block {
public:
    // The slider works in log10 positions from −1 to 1, so centre is 1×, left down to 0.1× and
    // right up to 10×. The number field shows and accepts the speed itself.
    SpeedBlock(editor::EditorViewModel& editor, InspectorView::ProgressSource* progress, const Clip& clip,
              QWidget* parent)
        : Block(parent), editor_(editor), progress_(progress), id_(clip.id) {
        setObjectName(QStringLiteral("Speed"));
        auto* column = sectionColumn(this);
        column->addWidget(new kit::SectionHeader(QStringLiteral("Speed"), kit::SectionHeader::Level::section, this));

        rate_ = panelRow(QStringLiteral("Rate"), -1, 1, 2, QStringLiteral("\u00d7"), this);
        rate_->setObjectName(QStringLiteral("Rate"));
        rate_->setToolTip(rateToolTip());
        // While dragging, the field shows the speed the position would set. Example: position 0.3
        // is 0.001 from log10(2), so it shows 2.
        rate_->numberFor = [](double position) { return speedForSliderPosition(position); };
        rate_->onChanged = [this](double position) { editor_.setClipSpeed(id_, speedForSliderPosition(position)); };
        // A typed value is the speed itself, not a slider position, so it goes to the editor
        // unconverted.
        rate_->onTyped = [this](double speed) { editor_.setClipSpeed(id_, speed); };
        column->addWidget(rate_);

        // The scale under the slider: its three marks between the label
        // column and the number field.
        auto* scale = new QWidget(this);
        scale->setObjectName(QStringLiteral("Speed scale"));
        // The left spacing is the label column plus the row's spacing. The three marks share the
        // remaining width equally, so the 1× mark sits at the slider's centre, position 0.
        auto* marks = rowLayout(scale, 0);
        marks->addSpacing(labelColumn + Tokens::Space::s);
        const QFont digits = Tokens::monospacedDigitFont(Tokens::Type::caption2);
        const std::array<std::pair<QString, Qt::Alignment>, 3> texts{
            {{QStringLiteral("0.1\u00d7"), Qt::AlignLeading}, {QStringLiteral("1\u00d7"), Qt::AlignHCenter},
             {QStringLiteral("10\u00d7"), Qt::AlignTrailing}}};
        for (const auto& [text, alignment] : texts) {
            auto* mark = new QLabel(text, scale);
            mark->setFont(digits);
            kit::setTextColor(mark, Tokens::Text::tertiary());
            mark->setAlignment(alignment | Qt::AlignVCenter);
            marks->addWidget(mark, 1);
        }
        // Matches what a SliderRow puts to the right of its slider: spacing, the number column,
        // then the unit's gap and width.
        marks->addSpacing(Tokens::Space::s + numberColumn + kit::SliderRow::unitGap + kit::SliderRow::unitWidth);
        column->addWidget(scale);

        pitch_ = new kit::Toggle(QStringLiteral("Keep pitch"), this);
        pitch_->setObjectName(QStringLiteral("Keep pitch"));
        pitch_->setToolTip(QStringLiteral("On: the audio is time-stretched and stays at its natural pitch. Off: it "
                                          "rises and falls with the speed, like tape."));
        // The toggle's state is what gets sent. AudioBlock's mute works differently.
        pitch_->onToggled = [this](bool keep) { editor_.setClipPreservesPitch(id_, keep); };
        column->addWidget(pitch_, 0, Qt::AlignLeading);

        leftOut_ = new QWidget(this);
        leftOut_->setObjectName(QStringLiteral("Audio left out"));
        auto* leftOutRow = rowLayout(leftOut_, Tokens::Space::xs);
        leftOutRow->addWidget(symbolLabel(QStringLiteral("speaker.slash"), Tokens::Text::secondary(), 12, leftOut_),
                              0, Qt::AlignTop);
        auto* leftOutText =
            kit::makeLabel(audioLeftOutText(), Tokens::Type::caption2, Tokens::Text::secondary(), leftOut_);
        leftOutText->setWordWrap(true);
        leftOutRow->addWidget(leftOutText, 1);
        column->addWidget(leftOut_);

        progressRow_ = new QWidget(this);
        progressRow_->setObjectName(QStringLiteral("Preview copy"));
        progressRow_->setToolTip(QStringLiteral("Playing this speed straight from the source would make the decoder "
                                                "skip and stall. The preview uses a pre-rendered copy; the export "
                                                "always reads the original."));
        auto* progressLayout = rowLayout(progressRow_, Tokens::Space::xs);
        bar_ = new QProgressBar(progressRow_);
        // The range runs in thousandths, so update can set it from a fraction: 0.4567 becomes 456.
        bar_->setRange(0, 1000);
        bar_->setTextVisible(false);
        bar_->setFixedSize(90, 6);
        progressText_ = kit::makeLabel({}, Tokens::Type::caption2, Tokens::Text::secondary(), progressRow_);
        progressLayout->addWidget(bar_, 0, Qt::AlignVCenter);
        progressLayout->addWidget(progressText_, 1);
        column->addWidget(progressRow_);

        auto* plays = new QWidget(this);
        auto* playsRow = rowLayout(plays);
        plays_ = kit::makeLabel({}, Tokens::Type::caption2, Tokens::Text::tertiary(), plays);
        reset_ = smallButton(QStringLiteral("Reset speed"), {}, plays);
        reset_->setObjectName(QStringLiteral("Reset speed"));
        // Resetting sends 1×, which update then sees as normal, and which disables this button.
        QObject::connect(reset_, &QPushButton::clicked, this, [this] { editor_.setClipSpeed(id_, 1); });
        playsRow->addWidget(plays_, 1);
        playsRow->addWidget(reset_);
        column->addWidget(plays);

        note_ = note({}, this);
        column->addWidget(note_);
    }

    void update(const std::optional<Clip>& clip, const std::optional<models::FilterClip>&) override {
        if (!clip) return;
        // For speeds past 10× the slider stops at its right end while the field shows the real
        // value: 32× gives log10 ≈ 1.505, held to 1.
        rate_->setValue(speedSliderPosition(clip->speed));
        rate_->number()->setValue(clip->speed);
        {
            // The toggle's signals are blocked while it mirrors the stored flag, so showing the
            // value does not send it back as an edit.
            const QSignalBlocker quiet(pitch_);
            pitch_->setChecked(clip->preservesPitch);
        }
        pitch_->setVisible(clip->hasAudio);
        // Example: at 1×, and at 32× and above, the switch is shown but disabled. At 0.5× it can
        // be used.
        pitch_->setEnabled(keepPitchEnabled(clip->speed));
        leftOut_->setVisible(clip->hasAudio && clip->speed >= audioDropSpeed);
        std::optional<double> progress;
        // The rendering progress is looked up by this clip's id. A missing source or entry hides
        // the row.
        if (progress_)
            if (auto it = progress_->get().find(id_); it != progress_->get().end()) progress = it->second;
        progressRow_->setVisible(progress.has_value());
        if (progress) {
            // The bar is clamped to 0…1, while the text uses the raw value, truncated.
            bar_->setValue(static_cast<int>(std::clamp(*progress, 0.0, 1.0) * 1000));
            progressText_->setText(retimeProgressText(*progress));
        }
        plays_->setText(playsText(*clip));
        // Reset is offered whenever the speed differs from 1× by more than 1e-9.
        const bool resettable = !speedIsNormal(clip->speed);
        // Disabling the focused button would pass the focus on to the next
        // control (the level slider, where the arrows would act); the block
        // holds it instead, without a ring.
        if (!resettable && reset_->hasFocus()) setFocus(Qt::OtherFocusReason);
        reset_->setEnabled(resettable);
        note_->setText(speedNote(*clip));
    }

private:
    editor::EditorViewModel& editor_;
    InspectorView::ProgressSource* progress_;
    models::Uuid id_;
    kit::SliderRow* rate_;
    kit::Toggle* pitch_;
    QWidget* leftOut_;
    QWidget* progressRow_;
    QProgressBar* bar_;
    QLabel* progressText_;
    QLabel* plays_;
    QPushButton* reset_;
    QLabel* note_;
};

// ---- Level, evening out and audio fades

class AudioBlock final : public InspectorView::Block {
public:
    // The slider works in linear gain from 0 to maximumGain, while the field works in decibels. A
    // dragged gain goes out as it is, and a typed level is converted by gainForDecibels: typed 6
    // sends about 1.995.
    AudioBlock(editor::EditorViewModel& editor, const Clip& clip, QWidget* parent)
        : Block(parent), editor_(editor), id_(clip.id) {
        setObjectName(QStringLiteral("Audio"));
        auto* column = sectionColumn(this);
        column->addWidget(new kit::SectionHeader(QStringLiteral("Level"), kit::SectionHeader::Level::section, this));

        // The speaker stands in the label column, so the slider starts where
        // every other row's does.
        volume_ = panelRow({}, 0, maximumGain, 1, QStringLiteral("dB"), this);
        volume_->setObjectName(QStringLiteral("Level"));
        // The label column holds a speaker pixmap instead of text. Since the row has no text
        // label, the slider and field get accessible names of their own.
        volume_->label()->setPixmap(
            Icons::pixmap(QStringLiteral("speaker.wave.2.fill"), 14, Tokens::Text::secondary(), devicePixelRatioF()));
        volume_->slider()->setAccessibleName(QStringLiteral("Level"));
        volume_->number()->setAccessibleName(QStringLiteral("Level in dB"));
        volume_->number()->setToolTip(QStringLiteral("Level in dB"));
        // Example: a gain of 0.5 shows about −6.0 dB, and 0 shows −60.
        volume_->numberFor = [](double gain) { return displayedDecibels(static_cast<float>(gain)); };
        volume_->onChanged = [this](double gain) { editor_.setClipVolume(id_, static_cast<float>(gain)); };
        volume_->onTyped = [this](double decibels) { editor_.setClipVolume(id_, gainForDecibels(decibels)); };
        column->addWidget(volume_);

        mute_ = new kit::Toggle(QStringLiteral("Mute this clip"), this);
        mute_->setObjectName(QStringLiteral("Mute this clip"));
        // The stored flag is inverted, whatever the switch shows.
        mute_->onToggled = [this](bool) { editor_.toggleClipMute(id_); };
        column->addWidget(mute_, 0, Qt::AlignLeading);

        levelling_ = new QWidget(this);
        levelling_->setObjectName(QStringLiteral("Evening out"));
        auto* levellingColumn = sectionColumn(levelling_);
        levellingColumn->addWidget(kit::makeDivider(levelling_, 2));
        evenOut_ = smallButton(QStringLiteral("Even out this clip"), QStringLiteral("wand.and.stars"), levelling_);
        evenOut_->setObjectName(QStringLiteral("Even out this clip"));
        QObject::connect(evenOut_, &QPushButton::clicked, this, [this] { startLevelling(); });
        levellingColumn->addWidget(evenOut_, 0, Qt::AlignLeading);
        failed_ = note(measureFailedText, levelling_);
        failed_->setObjectName(QStringLiteral("Measure failed"));
        kit::setTextColor(failed_, Tokens::Named::orange());
        levellingColumn->addWidget(failed_);
        // A gain that evening out chose shows this row in place of the button.
        evened_ = new QWidget(levelling_);
        evened_->setObjectName(QStringLiteral("Evened out"));
        auto* evenedRow = rowLayout(evened_, Tokens::Space::xs);
        evenedRow->addWidget(symbolLabel(QStringLiteral("wand.and.stars"), Theme::accent(), 12, evened_));
        evenedText_ = kit::makeLabel({}, Tokens::Type::caption, Theme::accent(), evened_);
        evenedRow->addWidget(evenedText_);
        evenedRow->addStretch(1);
        resetLevel_ = new QPushButton(QStringLiteral("Reset"), evened_);
        resetLevel_->setObjectName(QStringLiteral("Reset level"));
        resetLevel_->setFont(Tokens::font(Tokens::Type::caption));
        // With auto-default off, the button does not turn into a dialog's default button when it
        // has the focus.
        resetLevel_->setAutoDefault(false);
        resetLevel_->setToolTip(QStringLiteral("Remove the gain evening out chose"));
        Style::setButtonKind(resetLevel_, ButtonKind::icon);
        QObject::connect(resetLevel_, &QPushButton::clicked, this, [this] { editor_.clearClipLevel(id_); });
        evenedRow->addWidget(resetLevel_);
        levellingColumn->addWidget(evened_);
        peakHeld_ = note({}, levelling_);
        peakHeld_->setObjectName(QStringLiteral("Held by peaks"));
        peakHeld_->setToolTip(peakHeldToolTip);
        levellingColumn->addWidget(peakHeld_);
        column->addWidget(levelling_);

        fades_ = new QWidget(this);
        fades_->setObjectName(QStringLiteral("Audio fades"));
        auto* fadeColumn = sectionColumn(fades_);
        fadeColumn->addWidget(kit::makeDivider(fades_, 2));
        fadeColumn->addWidget(new kit::SectionHeader(QStringLiteral("Fade"), kit::SectionHeader::Level::section, fades_));
        // The fade rows are built from the clip at construction, and update refreshes them after
        // every change.
        fadePair_ = new FadePair(editor_, clip, QStringLiteral("Fade the audio IN over this many seconds from the clip's start."),
                                 QStringLiteral("Fade the audio OUT over this many seconds to the clip's end."), fades_);
        fadeColumn->addWidget(fadePair_);
        column->addWidget(fades_);

        column->addWidget(note(QStringLiteral("Tip: drag the yellow level line on the clip in the timeline to set the "
                                              "gain. Loud regions turn orange / red on the waveform."),
                               this));
    }

    void update(const std::optional<Clip>& clip, const std::optional<models::FilterClip>&) override {
        if (!clip) return;
        volume_->setValue(clip->volume);
        {
            // Signals are blocked here as well. Without that, mirroring the flag would run
            // onToggled and flip the stored mute.
            const QSignalBlocker quiet(mute_);
            mute_->setChecked(clip->isMuted);
        }
        // A clip with no sound, or a muted one, hides both the evening-out group and the fades.
        const bool audible = clip->hasAudio && !clip->isMuted;
        levelling_->setVisible(audible);
        fades_->setVisible(audible);
        // The evening-out state is read back from the editor on every update, so a result that
        // lands while this block exists shows here.
        showLevelling();
        fadePair_->update(*clip);
    }

private:
    void startLevelling() {
        // Whether the button had the keyboard is remembered, because disabling it below makes Qt
        // move the focus elsewhere.
        returnFocus_ = evenOut_->hasFocus();
        measuring_ = true;
        measureFailed_ = false;
        showLevelling();
        // A rebuild may delete this block before the measurement ends. The guarded pointer turns
        // the callback into a no-op in that case.
        QPointer<AudioBlock> self(this);
        editor_.levelClip(id_, [self] {
            if (self) self->levellingEnded();
        });
    }
    void levellingEnded() {
        measuring_ = false;
        // A failure is inferred, not reported: the measurement ended and still no gain is stored.
        measureFailed_ = !editor_.clipLevelGainDB(id_).has_value();
        showLevelling();
    }
    void showLevelling() {
        const auto gain = editor_.clipLevelGainDB(id_);
        // With a gain, the button gives way to the result row. Without one, the button shows, and
        // the failure note appears only after a finished measurement that gave no gain.
        evenOut_->setVisible(!gain);
        evened_->setVisible(gain.has_value());
        failed_->setVisible(!gain && measureFailed_ && !measuring_);
        evenOut_->setText(measuring_ ? measuringText : QStringLiteral("Even out this clip"));
        // The button is disabled while this block measures, and also while the editor is analysing
        // loudness for any reason.
        evenOut_->setEnabled(!measuring_ && !editor_.isAnalyzingLoudness.get());
        evenOut_->setToolTip(evenOutToolTip(editor_.loudnessTargetLUFS.get()));
        if (gain) evenedText_->setText(evenedOutText(*gain));
        // The peak limit is asked for only when a gain exists, so without one the note is hidden.
        const auto held = gain ? editor_.clipPeakHoldDB(id_) : std::nullopt;
        peakHeld_->setVisible(held.has_value());
        if (held) peakHeld_->setText(peakHeldText(*held));
        // The keyboard comes back to the block once the result is in, rather
        // than staying where Qt moved it while the button was disabled.
        if (returnFocus_ && !measuring_) {
            returnFocus_ = false;
            (gain ? static_cast<QWidget*>(resetLevel_) : evenOut_)->setFocus();
        }
    }

    editor::EditorViewModel& editor_;
    models::Uuid id_;
    bool measuring_ = false;
    bool measureFailed_ = false;
    bool returnFocus_ = false;
    kit::SliderRow* volume_;
    kit::Toggle* mute_;
    QWidget* levelling_;
    QPushButton* evenOut_;
    QLabel* failed_;
    QWidget* evened_;
    QLabel* evenedText_;
    QLabel* peakHeld_;
    QPushButton* resetLevel_;
    QWidget* fades_;
    FadePair* fadePair_;
};

// ---- Image fades

class ImageFadeBlock final : public InspectorView::Block {
public:
    // Only the fade pair needs the editor, so the block keeps no id or editor of its own.
    ImageFadeBlock(editor::EditorViewModel& editor, const Clip& clip, QWidget* parent) : Block(parent) {
        setObjectName(QStringLiteral("Image fades"));
        auto* column = sectionColumn(this);
        column->addWidget(new kit::SectionHeader(QStringLiteral("Fade"), kit::SectionHeader::Level::section, this));
        pair_ = new FadePair(editor, clip,
                             QStringLiteral("Fade the image IN from transparent over this many seconds from its start."),
                             QStringLiteral("Fade the image OUT to transparent over this many seconds to its end."), this);
        column->addWidget(pair_);
        column->addWidget(note(QStringLiteral("Fades reveal whatever is on the rows below (or black). Drag the handles "
                                              "on the clip in the timeline too."),
                               this));
    }
    void update(const std::optional<Clip>& clip, const std::optional<models::FilterClip>&) override {
        // The pair is updated from a present clip only. Without one it keeps its last values.
        if (clip) pair_->update(*clip);
    }

private:
    FadePair* pair_;
};

// ---- Grade segment

class FilterBlock final : public InspectorView::Block {
public:
    // Works on a grade segment, not a clip. Strength is a slider from 0 to 1 shown as a whole
    // percent, and both buttons act on the segment's id.
    FilterBlock(editor::EditorViewModel& editor, const models::FilterClip& segment, QWidget* parent)
        : Block(parent), editor_(editor), id_(segment.id) {
        setObjectName(QStringLiteral("Filter"));
        auto* column = sectionColumn(this);
        auto* header = new QWidget(this);
        auto* headerRow = rowLayout(header, Tokens::Space::xs);
        headerRow->addWidget(symbolLabel(QStringLiteral("camera.filters"), Theme::accent(), 14, header));
        name_ = kit::makeLabel({}, Tokens::Type::subheadline, Tokens::Text::primary(), header);
        name_->setObjectName(QStringLiteral("Preset name"));
        name_->setFont(Tokens::font(Tokens::Type::subheadline, QFont::Bold));
        headerRow->addWidget(name_);
        headerRow->addStretch(1);
        column->addWidget(header);

        strength_ = panelRow(QStringLiteral("Strength"), 0, 1, 0, QStringLiteral("%"), this);
        strength_->setObjectName(QStringLiteral("Strength"));
        // Example: a strength of 0.994 shows 99.
        strength_->numberFor = [](double strength) { return strengthPercent(strength); };
        strength_->onChanged = [this](double strength) { editor_.setFilterStrength(id_, strength); };
        // A typed percent becomes a strength as typed: 150 sends 1, −5 sends 0, 42.5 sends 0.425.
        strength_->onTyped = [this](double percent) { editor_.setFilterStrength(id_, strengthFromPercent(percent)); };
        column->addWidget(strength_);
        column->addWidget(note(QStringLiteral("Blends the grade toward the original (0\u2013100%). Drag the segment's "
                                              "ends on the timeline to set where it applies."),
                               this));
        column->addWidget(kit::makeDivider(this));

        auto* buttons = new QWidget(this);
        auto* buttonRow = rowLayout(buttons);
        auto* browse = smallButton(QStringLiteral("Browse filters"), QStringLiteral("camera.filters"), buttons);
        browse->setObjectName(QStringLiteral("Browse filters"));
        QObject::connect(browse, &QPushButton::clicked, this,
                         [this] { editor_.showFilterLibraryRequestToken.set(editor_.showFilterLibraryRequestToken.get() + 1); });
        auto* remove = kit::smallButton(QStringLiteral("Remove"), buttons);
        remove->setObjectName(QStringLiteral("Remove"));
        remove->setIcon(Icons::icon(QStringLiteral("trash"), Tokens::Named::red(), 12));
        remove->setIconSize({12, 12});
        remove->setToolTip(QStringLiteral("Remove this grade segment"));
        QObject::connect(remove, &QPushButton::clicked, this, [this] { editor_.deleteFilter(id_); });
        buttonRow->addWidget(browse);
        buttonRow->addStretch(1);
        buttonRow->addWidget(remove);
        column->addWidget(buttons);
    }

    void update(const std::optional<Clip>&, const std::optional<models::FilterClip>& segment) override {
        if (!segment) return;
        const auto preset = filters::FilterLibrary::preset(segment->presetID);
        // A preset id the library does not know shows as the raw id.
        name_->setText(QString::fromStdString(preset ? preset->name : segment->presetID));
        strength_->setValue(segment->strength);
    }

private:
    editor::EditorViewModel& editor_;
    models::Uuid id_;
    QLabel* name_;
    kit::SliderRow* strength_;
};

}  // namespace
}  // namespace inspector

// The observer runs refresh on editor changes. The constructor also calls refresh once itself, so
// the panel shows the selection on creation.
InspectorView::InspectorView(editor::EditorViewModel& editor, ProgressSource* progress, QWidget* parent)
    : QWidget(parent), editor_(editor), progress_(progress),
      header_(new kit::SectionHeader(QStringLiteral("Adjust"), kit::SectionHeader::Level::panel, this)),
      scroll_(new QScrollArea(this)), observer_(editor, this, [this] { refresh(); }) {
    setObjectName(QStringLiteral("InspectorView"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Theme::surface());
    // The panel fills its own background with the surface colour. The viewport is left unfilled
    // below, so that colour shows behind the scrolled content.
    setPalette(pal);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(header_);
    column->addWidget(kit::makeDivider(this));
    kit::setUpPanelScroller(scroll_);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll_->viewport()->setAutoFillBackground(false);
    column->addWidget(scroll_, 1);
    // A progress change goes through the observer's scheduling, not a direct refresh.
    if (progress_) progressSubscription_ = progress_->subscribe([this](const auto&) { observer_.schedule(); });
    clockSubscription_ = editor_.clock.time.subscribe([this](double) {
        // Every clock tick between two event-loop turns ends up in a single followPlayhead, so
        // playback does not queue one call per tick.
        if (playheadPending_) return;
        playheadPending_ = true;
        QTimer::singleShot(0, this, [this] { followPlayhead(); });
    });
    refresh();
    // Stores and restores the scroll position under this key, when a view-state store is found for
    // the parent.
    if (auto* store = ViewStateStore::of(parent)) store->keepScroll(scroll_, "inspector.scroll");
}

InspectorView::~InspectorView() = default;

QString InspectorView::title() const { return header_->title(); }

// Non-null only while the panel shows no sections, since rebuild sets it to null first and creates
// it only for an empty shape.
bool InspectorView::placeholderShown() const { return placeholder_ != nullptr; }

void InspectorView::refresh() {
    const auto clip = editor_.selectedClip();
    const auto segment = inspector::selectedSegment(editor_.selectedFilterID.get(), editor_.filters.get());
    header_->setTitle(inspector::title(editor_.selectedFilterID.get(), clip));
    // The item is the segment's id when a segment is selected, else the clip's id, else none. This
    // matches sections, where a segment outranks a clip.
    Shape shape{inspector::sections(segment, clip), segment ? std::optional(segment->id) : clip ? std::optional(clip->id)
                                                                                         : std::nullopt};
    // An unchanged shape reuses the blocks. Example: changing the speed of the selected clip only
    // updates values, so a slider being dragged and the keyboard focus both stay where they are.
    if (!built_ || !(shape == shape_)) rebuild(shape);
    // Runs after any rebuild too: constructors lay the blocks out, and this call fills in their
    // values.
    for (Block* block : blocks_) block->update(clip, segment);
}

void InspectorView::rebuild(const Shape& shape) {
    // The same item with other sections (sound taken out of the clip)
    // keeps its place in the panel.
    const bool sameItem = built_ && shape.item && shape.item == shape_.item;
    const int scrolled = scroll_->verticalScrollBar()->value();
    built_ = true;
    shape_ = shape;
    blocks_.clear();
    placeholder_ = nullptr;
    // The focus is moved out before the old content leaves. Otherwise Qt would pass it along the
    // chain, as far as the toolbar.
    if (QWidget* old = scroll_->widget()) keepFocusIn(this, old);
    // takeWidget gives the old content back from the scroll area, and deleteLater keeps it alive
    // until control returns to the event loop. A block's own button may have started this rebuild,
    // as Remove does.
    if (QWidget* old = scroll_->takeWidget()) old->deleteLater();
    // Parentless until setWidget below hands it to the scroll area.
    content_ = new QWidget;
    auto* column = new QVBoxLayout(content_);
    column->setContentsMargins(Tokens::Space::l, Tokens::Space::l, Tokens::Space::l, Tokens::Space::l);
    column->setSpacing(Tokens::Space::xl);

    const auto clip = editor_.selectedClip();
    const auto segment = inspector::selectedSegment(editor_.selectedFilterID.get(), editor_.filters.get());
    if (shape.sections.empty()) {
        // With the column's top margin, this puts the placeholder 30 px from the top.
        column->addSpacing(30 - Tokens::Space::l);
        placeholder_ = kit::makeLabel(inspector::placeholderText, Tokens::Type::callout, Tokens::Text::secondary(), content_);
        placeholder_->setObjectName(QStringLiteral("Placeholder"));
        placeholder_->setAlignment(Qt::AlignHCenter);
        placeholder_->setWordWrap(true);
        column->addWidget(placeholder_);
    }
    bool first = true;
    for (inspector::Section section : shape.sections) {
        // Dividers go between blocks only, never before the first.
        if (!first) column->addWidget(kit::makeDivider(content_, Tokens::Space::xxs));
        first = false;
        Block* block = nullptr;
        switch (section) {
        // The dereferences match the state: sections lists a clip section only when a clip exists
        // and the filter section only when a segment does, and refresh read the same state just
        // before calling here.
        case inspector::Section::transform: block = new inspector::TransformBlock(editor_, *clip, content_); break;
        case inspector::Section::imageFade: block = new inspector::ImageFadeBlock(editor_, *clip, content_); break;
        case inspector::Section::speed: block = new inspector::SpeedBlock(editor_, progress_, *clip, content_); break;
        case inspector::Section::audio: block = new inspector::AudioBlock(editor_, *clip, content_); break;
        case inspector::Section::filter: block = new inspector::FilterBlock(editor_, *segment, content_); break;
        }
        blocks_.push_back(block);
        column->addWidget(block);
    }
    column->addStretch(1);
    scroll_->setWidget(content_);
    // Restored after setWidget, once the new content is in the scroll area.
    if (sameItem) scroll_->verticalScrollBar()->setValue(scrolled);
}

void InspectorView::followPlayhead() {
    // Cleared first, so ticks that arrive during this call schedule the next one.
    playheadPending_ = false;
    // Nothing follows the playhead without a transform section.
    if (std::find(shape_.sections.begin(), shape_.sections.end(), inspector::Section::transform) == shape_.sections.end()) return;
    const auto clip = editor_.selectedClip();
    // A clip with no keyframes shows the same transform at every time. An item that is not this
    // clip, such as a selected segment, gets no call either.
    if (!clip || clip->keyframes.empty() || shape_.item != clip->id) return;
    for (Block* block : blocks_) block->playheadMoved(*clip);
}

QWidget* makeInspectorPane(editor::EditorViewModel& editor, InspectorView::ProgressSource* progress,
                           QWidget* parent) {
    // The panel is returned as a plain widget, so a caller only needs the editor, the progress
    // source and a parent.
    return new InspectorView(editor, progress, parent);
}

}  // namespace brim::views
