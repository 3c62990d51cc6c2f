#pragma once
// The media library's preview: a small popup beside a row's preview button
// that plays the item with a player of its own (never the timeline's), or
// shows an image's thumbnail on black.
#include <QWidget>

#include <functional>
#include <memory>

#include "models/Document.h"
#include "playback/Player.h"

class QLabel;
class QSlider;
class QToolButton;

namespace brim::editor {
class EditorViewModel;
}
namespace brim::media {
class MediaItem;
}

namespace brim::views::media_panel {

// Owns the preview's player and reports its time and length. The player
// plays a one-clip document of the item, built by `build` (the preview
// engine's composition in the application). The player's end has no
// handler: reaching it only stops this player.
class PlayerHolder {
public:
    using Builder =
        std::function<void(const models::Document&, std::function<void(playback::PlayerItem)> done)>;
    PlayerHolder(std::unique_ptr<playback::Player> player, Builder build);
    ~PlayerHolder();
    PlayerHolder(const PlayerHolder&) = delete;
    PlayerHolder& operator=(const PlayerHolder&) = delete;

    playback::Player& player() { return *player_; }
    // The player's time as last reported (every 0.05 s) or as last set by
    // the scrubber; the loaded length (0 until loaded, and when the build
    // gives nothing).
    double current() const { return current_; }
    double duration() const { return duration_; }
    void setCurrent(double seconds);

    // Builds the item's document and puts it in the player once built (a
    // later load wins). The time observer is installed once.
    void load(const media::MediaItem& item);

    // Called after current or duration changed.
    std::function<void()> changed;
    // The size in device pixels the picture is drawn at (the application
    // renders the preview's frames no larger).
    std::function<void(int, int)> onSurfaceSize;

    static constexpr double observerInterval = 0.05;

private:
    std::unique_ptr<playback::Player> player_;
    Builder build_;
    double current_ = 0;
    double duration_ = 0;
    int observer_ = -1;
    int generation_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Makes a fresh holder for each popover; null when previews cannot play.
using PlayerHolderFactory = std::function<std::unique_ptr<PlayerHolder>()>;

class PreviewBox;

class MediaPreviewPopover : public QWidget {
public:
    // `item` stays alive with the popover (shared). Opening loads the item
    // and plays from the start.
    MediaPreviewPopover(editor::EditorViewModel& editor, std::shared_ptr<media::MediaItem> item,
                        std::unique_ptr<PlayerHolder> holder, QWidget* parent = nullptr);
    ~MediaPreviewPopover() override;

    // Shows the popup beside `anchor`, vertically centred on it, past the
    // trailing edge of `clearOf` (the list it must not cover) when there is
    // room on the screen, else before its leading edge.
    void showBeside(QWidget* anchor, QWidget* clearOf = nullptr);

    // Play or pause the preview's own player.
    void toggle();
    bool playing() const { return playing_; }
    PlayerHolder* holder() const { return holder_.get(); }
    QSlider* scrubber() const { return scrubber_; }
    QToolButton* playButton() const { return playButton_; }
    QLabel* timeLabel() const { return time_; }
    QSize boxSize() const;

    // Called when the popup is closed by the platform (a click outside,
    // Escape).
    std::function<void()> onClosed;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void refreshControls();
    void scrubTo(int value);

    editor::EditorViewModel& editor_;
    std::shared_ptr<media::MediaItem> item_;
    std::unique_ptr<PlayerHolder> holder_;
    bool playing_ = true;
    PreviewBox* box_ = nullptr;
    QToolButton* playButton_ = nullptr;
    QSlider* scrubber_ = nullptr;
    QLabel* time_ = nullptr;
};

}  // namespace brim::views::media_panel
