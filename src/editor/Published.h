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
// on that). mutate() edits a value in place and notifies once.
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

template <class T>
class Published {
public:
    // `ownerWillChange` (may be null) is emitted before every assignment.
    explicit Published(Signal<>* ownerWillChange, T initial = T{})
        : ownerWillChange_(ownerWillChange), value_(std::move(initial)) {}
    Published(const Published&) = delete;
    Published& operator=(const Published&) = delete;

    const T& get() const { return value_; }
    const T& operator()() const { return value_; }

    // Stores and notifies, whether or not the value differs.
    void set(T value) {
        if (ownerWillChange_) ownerWillChange_->notify();
        T old = std::exchange(value_, std::move(value));
        didChange_.notify(value_);
        if (observer_) observer_(old);
    }

    // Edits the value in place (`edit` gets a T&) with one notification.
    template <class Edit>
    void mutate(Edit&& edit) {
        if (ownerWillChange_) ownerWillChange_->notify();
        if (observer_) {
            T old = value_;
            std::forward<Edit>(edit)(value_);
            didChange_.notify(value_);
            observer_(old);
        } else {
            std::forward<Edit>(edit)(value_);
            didChange_.notify(value_);
        }
    }

    // Called with the new value after every assignment.
    [[nodiscard]] Subscription subscribe(std::function<void(const T&)> callback) {
        return didChange_.connect(std::move(callback));
    }

    // The owner's own reaction to an assignment, run after the subscribers
    // with the previous value. Not part of the public contract: the owner
    // installs it once while it is constructed.
    void setObserver(std::function<void(const T& previous)> observer) { observer_ = std::move(observer); }

private:
    Signal<>* ownerWillChange_;
    T value_;
    Signal<T> didChange_;
    std::function<void(const T&)> observer_;
};

}  // namespace brim::editor
