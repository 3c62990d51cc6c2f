#pragma once
// Observable values for the editor state, usable without an event loop.
//
// Signal<Args...>: a list of callbacks; connect() hands back a Subscription
// that disconnects when it is destroyed. Notifying calls every callback that
// is connected when notify() starts and still connected when its turn
// comes, so a callback may connect or disconnect others (or itself).
//
// Published<T>: a value that tells its owner's "will change" signal before
// every assignment and its own subscribers after it, on every assignment
// (also when the value does not change: autosave and the ripple setting rely
// on that). mutate() edits a value in place and notifies once. Inside a
// batch of the owner (WillChange) a property announces once and notifies
// once, at the batch's end.
//
// Main thread only: nothing here is locked.
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace brim::editor {

// Keeps a connection alive; destroying or resetting it disconnects. Safe to
// outlive the signal it came from.
class Subscription {
public:
    Subscription() = default;
    explicit Subscription(std::function<void()> disconnect) : disconnect_(std::move(disconnect)) {}
    ~Subscription() { reset(); }
    Subscription(Subscription&& other) noexcept : disconnect_(std::exchange(other.disconnect_, {})) {}
    Subscription& operator=(Subscription&& other) noexcept {
        if (this != &other) {
            reset();
            disconnect_ = std::exchange(other.disconnect_, {});
        }
        return *this;
    }
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;

    void reset() {
        if (auto disconnect = std::exchange(disconnect_, {})) disconnect();
    }
    bool isConnected() const { return static_cast<bool>(disconnect_); }

private:
    std::function<void()> disconnect_;
};

template <class... Args>
class Signal {
public:
    using Callback = std::function<void(const Args&...)>;

    Signal() : slots_(std::make_shared<Slots>()) {}
    Signal(const Signal&) = delete;
    Signal& operator=(const Signal&) = delete;

    [[nodiscard]] Subscription connect(Callback callback) {
        auto slot = std::make_shared<Slot>(Slot{std::move(callback), true});
        slots_->push_back(slot);
        std::weak_ptr<Slots> weakSlots = slots_;
        std::weak_ptr<Slot> weakSlot = slot;
        return Subscription([weakSlots, weakSlot] {
            auto list = weakSlots.lock();
            auto target = weakSlot.lock();
            if (!list || !target) return;
            target->connected = false;
            std::erase(*list, target);
        });
    }

    void notify(const Args&... args) const {
        const Slots current = *slots_;  // callbacks may change the list
        for (const auto& slot : current)
            if (slot->connected) slot->callback(args...);
    }

    std::size_t connectionCount() const { return slots_->size(); }

private:
    struct Slot {
        Callback callback;
        bool connected;
    };
    using Slots = std::vector<std::shared_ptr<Slot>>;
    std::shared_ptr<Slots> slots_;
};

// An owner's "will change" signal. Outside a batch every assignment of a
// property announces. Inside a batch (an edit transaction) only the first
// assignment announces; each property keeps its notifications until the
// outermost batch ends and then tells its subscribers once, with its final
// value, in the order the properties were first assigned. So views never see
// a half-made state and one edit announces once.
class WillChange : public Signal<> {
public:
    // Announces unless this batch already has, or the owner is muted.
    void announce() {
        if (muted_ > 0) return;
        if (depth_ > 0) {
            if (announced_) return;
            announced_ = true;
        }
        notify();
    }
    bool inBatch() const { return depth_ > 0; }
    // Runs `flush` when the outermost batch ends.
    void defer(std::function<void()> flush) { pending_.push_back(std::move(flush)); }

    void beginBatch() { ++depth_; }
    // While muted, assignments of the owner's properties announce nothing
    // and tell no subscriber or observer: the owner tries changes it puts
    // back before unmuting (a dry run of an edit), so nobody may hear them.
    void mute() { ++muted_; }
    void unmute() { --muted_; }
    bool muted() const { return muted_ > 0; }
    void endBatch() {
        if (--depth_ > 0) return;
        // A flush may start another batch (an observer that edits): take the
        // list first so its own deferrals land in a fresh one.
        while (!pending_.empty()) {
            auto flushes = std::exchange(pending_, {});
            announced_ = false;
            for (auto& flush : flushes) flush();
        }
        announced_ = false;
    }

private:
    int depth_ = 0;
    int muted_ = 0;
    bool announced_ = false;
    std::vector<std::function<void()>> pending_;
};

// Holds a batch open for its scope.
class ChangeBatch {
public:
    explicit ChangeBatch(WillChange& owner) : owner_(owner) { owner_.beginBatch(); }
    ~ChangeBatch() { owner_.endBatch(); }
    ChangeBatch(const ChangeBatch&) = delete;
    ChangeBatch& operator=(const ChangeBatch&) = delete;

private:
    WillChange& owner_;
};

template <class T>
class Published {
public:
    // `ownerWillChange` (may be null) is announced before every assignment.
    explicit Published(WillChange* ownerWillChange, T initial = T{})
        : ownerWillChange_(ownerWillChange), value_(std::move(initial)) {}
    Published(const Published&) = delete;
    Published& operator=(const Published&) = delete;

    const T& get() const { return value_; }
    const T& operator()() const { return value_; }

    // Stores and notifies, whether or not the value differs.
    void set(T value) {
        if (ownerWillChange_) ownerWillChange_->announce();
        T old = std::exchange(value_, std::move(value));
        didChange(std::move(old));
    }

    // Edits the value in place (`edit` gets a T&) with one notification.
    template <class Edit>
    void mutate(Edit&& edit) {
        if (ownerWillChange_) ownerWillChange_->announce();
        T old = (observer_ && !pendingPrevious_) ? value_ : T{};
        std::forward<Edit>(edit)(value_);
        didChange(std::move(old));
    }

    // Called with the new value after every assignment (once per batch).
    [[nodiscard]] Subscription subscribe(std::function<void(const T&)> callback) {
        return didChange_.connect(std::move(callback));
    }

    // The owner's own reaction to an assignment, run after the subscribers
    // with the previous value (the value before the batch, in a batch). Not
    // part of the public contract: the owner installs it once while it is
    // constructed.
    void setObserver(std::function<void(const T& previous)> observer) { observer_ = std::move(observer); }

private:
    void didChange(T old) {
        if (ownerWillChange_ && ownerWillChange_->muted()) return;
        if (ownerWillChange_ && ownerWillChange_->inBatch()) {
            if (pendingPrevious_) return;  // already waiting for the batch's end
            pendingPrevious_ = std::make_unique<T>(std::move(old));
            ownerWillChange_->defer([this] {
                auto previous = std::move(pendingPrevious_);
                notifyNow(*previous);
            });
            return;
        }
        notifyNow(old);
    }
    void notifyNow(const T& old) {
        didChange_.notify(value_);
        if (observer_) observer_(old);
    }

    WillChange* ownerWillChange_;
    T value_;
    Signal<T> didChange_;
    std::function<void(const T&)> observer_;
    std::unique_ptr<T> pendingPrevious_;
};

class EditorViewModel;

// A published property only its owner, the editor object, may assign:
// everyone else reads it and subscribes, and changes it through the
// editor's operations.
template <class T>
class ReadOnlyPublished : private Published<T> {
public:
    using Published<T>::Published;
    using Published<T>::get;
    using Published<T>::operator();
    using Published<T>::subscribe;

private:
    friend class EditorViewModel;
    using Published<T>::set;
    using Published<T>::mutate;
    using Published<T>::setObserver;
};

}  // namespace brim::editor
