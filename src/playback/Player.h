#pragma once
// The preview player: plays one item (a built composition) with picture and
// sound, seeks exactly or within a tolerance, and tells the main thread what
// happened. It is the editor's PreviewPlayer with what the playback service
// and the preview view need besides: replacing the item, the rate, periodic
// time callbacks, the end of its own item, the live swap of the audio mix
// and the latest frame.
//
// Every call is made on the main thread, and every callback (seek
// completions, time observers, the end of the item, new frames) runs there.
#include <functional>
#include <memory>
#include <optional>

#include "composition/Composition.h"
#include "editor/EditorServices.h"
#include "media/RgbaImage.h"

namespace brim::playback {

// What a player plays: an immutable composition, shared with whoever else
// renders it. Null: no item.
using PlayerItem = std::shared_ptr<const composition::BuiltComposition>;

// A finished picture of the item at `time` (timeline seconds), RGBA8 sRGB
// at the canvas size, ungraded (the preview grades live over it).
struct VideoFrame {
    media::RgbaImage image;
    double time = 0;
};
using FramePtr = std::shared_ptr<const VideoFrame>;

class Player : public editor::PreviewPlayer {
public:
    // Puts `item` in place of the current one (null removes it). Time goes
    // to 0 and the rate is kept; seeks still in flight complete. The latest
    // frame stays until the new item's first one (see latestFrame()).
    virtual void replaceCurrentItem(PlayerItem item) = 0;
    virtual PlayerItem currentItem() const = 0;

    // 0 pauses; 1 plays at normal speed. Other rates play without sound.
    virtual void setRate(double rate) = 0;
    void play() override { setRate(1); }
    void pause() override { setRate(0); }
    void removeCurrentItem() override { replaceCurrentItem(nullptr); }
    bool hasCurrentItem() const override { return currentItem() != nullptr; }

    // One seek: any frame from `seconds - before` to `seconds + after`
    // (both 0: exact). `completion` runs once on the main thread when the
    // frame there is ready, or when a later seek or item replaced this one.
    // The time reads `seconds` at once.
    virtual void seek(double seconds, double toleranceBefore, double toleranceAfter,
                      std::function<void()> completion) = 0;
    void seek(double seconds, std::function<void()> completion) override {
        seek(seconds, 0, 0, std::move(completion));
    }
    void seekTolerant(double seconds, double tolerance, std::function<void()> completion) override {
        seek(seconds, tolerance, tolerance, std::move(completion));
    }

    // Calls `observer` with the current time every `interval` seconds of
    // the main thread's clock while an item is loaded. Returns an id for
    // removeTimeObserver.
    virtual int addPeriodicTimeObserver(double interval, std::function<void(double)> observer) = 0;
    virtual void removeTimeObserver(int id) = 0;

    // Called when the current item plays to its end (the player pauses
    // there first). Only this player's own item: another player reaching
    // the end of its item never calls it.
    virtual void setEndOfItemHandler(std::function<void()> handler) = 0;

    // Gives the current item a new audio mix at once, without interrupting
    // playback (row mute and volume, levelling gains). Nothing without an
    // item.
    virtual void setAudioMix(std::optional<composition::AudioMix> mix) = 0;

    // The picture to show now: the latest frame at or before the current
    // time. A replaced item's last picture stays until the new item's first
    // frame is ready (a rebuild after an edit never blanks the preview);
    // null before any frame and once the item is removed.
    virtual FramePtr latestFrame() const = 0;
    // Whether latestFrame() is held over from the item before the current
    // one (its first frame is not ready yet).
    virtual bool latestFrameHeldOver() const = 0;
    // Called on the main thread whenever latestFrame() changes.
    virtual void setFrameHandler(std::function<void()> handler) = 0;
};

}  // namespace brim::playback
