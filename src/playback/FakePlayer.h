#pragma once
// A player for headless tests: it decodes nothing and keeps time only when
// told to. It records what it was asked (items, seeks with their
// tolerances, rates, mixes) and completes seeks when the test says so, so a
// test can hold a seek in flight.
#include <deque>
#include <map>
#include <utility>
#include <vector>

#include "playback/Player.h"

namespace brim::playback {

class FakePlayer final : public Player {
public:
    struct Seek {
        double time = 0;
        double before = 0;
        double after = 0;
    };

    void replaceCurrentItem(PlayerItem item) override {
        item_ = std::move(item);
        items.push_back(item_);
        time_ = 0;
        if (!item_) frame_.reset();
        heldOver_ = frame_ != nullptr;
    }
    PlayerItem currentItem() const override { return item_; }
    void setRate(double rate) override {
        rate_ = rate;
        rates.push_back(rate);
    }
    double rate() const override { return rate_; }
    double currentTime() const override { return time_; }
    void seek(double seconds, double before, double after, std::function<void()> completion) override {
        seeks.push_back({seconds, before, after});
        time_ = seconds;
        pending_.push_back(std::move(completion));
    }
    int addPeriodicTimeObserver(double, std::function<void(double)> observer) override {
        observers_[++nextObserver_] = std::move(observer);
        return nextObserver_;
    }
    void removeTimeObserver(int id) override { observers_.erase(id); }
    void setEndOfItemHandler(std::function<void()> handler) override { endOfItem_ = std::move(handler); }
    void setAudioMix(std::optional<composition::AudioMix> mix) override {
        if (!item_) return;
        ++setAudioMixCalls;
        lastMix = std::move(mix);
    }
    FramePtr latestFrame() const override { return frame_; }
    bool latestFrameHeldOver() const override { return heldOver_; }
    void setFrameHandler(std::function<void()> handler) override { frameHandler_ = std::move(handler); }

    // ---- Driving it from a test
    // Completes the oldest seek in flight; false when none is.
    bool completeSeek() {
        if (pending_.empty()) return false;
        auto completion = std::move(pending_.front());
        pending_.pop_front();
        if (completion) completion();
        return true;
    }
    std::size_t seeksInFlight() const { return pending_.size(); }
    // Moves time on by `seconds` × rate, stopping at the item's end, where
    // it pauses and reports the end of the item.
    void advance(double seconds) {
        if (!item_ || rate_ == 0) return;
        time_ += seconds * rate_;
        for (auto& [id, observer] : observers_) observer(time_);
        if (time_ >= item_->duration) {
            time_ = item_->duration;
            rate_ = 0;
            if (endOfItem_) endOfItem_();
        }
    }
    void showFrame(FramePtr frame) {
        frame_ = std::move(frame);
        heldOver_ = false;
        if (frameHandler_) frameHandler_();
    }

    std::vector<PlayerItem> items;  // every replacement, null for a removal
    std::vector<Seek> seeks;
    std::vector<double> rates;
    int setAudioMixCalls = 0;
    std::optional<composition::AudioMix> lastMix;

private:
    PlayerItem item_;
    double rate_ = 0;
    double time_ = 0;
    std::deque<std::function<void()>> pending_;
    std::map<int, std::function<void(double)>> observers_;
    int nextObserver_ = 0;
    std::function<void()> endOfItem_;
    std::function<void()> frameHandler_;
    FramePtr frame_;
    bool heldOver_ = false;
};

}  // namespace brim::playback
