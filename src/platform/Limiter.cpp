#include "platform/Limiter.h"

#include "platform/Log.h"

#include <algorithm>
#include <deque>
#include <exception>
#include <mutex>
#include <string>
#include <utility>

namespace brim::platform {

struct Limiter::State : std::enable_shared_from_this<State> {
    struct Waiter {
        Ticket ticket;
        Granted granted;
    };

    explicit State(int l) : limit(std::max(l, 1)) {}

    mutable std::mutex mutex;
    const int limit;
    int active = 0;
    Ticket nextTicket = 1;
    std::deque<Waiter> waiters;

    void release() noexcept;
};

namespace {

// The hand-overs still to run on this thread while one is running, so that a
// continuation that frees a slot (for instance by dropping work it could not
// start) does not nest the next continuation inside itself.
thread_local std::deque<std::function<void()>>* pendingHandovers = nullptr;

void runHandover(std::function<void()> call) {
    if (pendingHandovers) {
        pendingHandovers->push_back(std::move(call));
        return;
    }
    std::deque<std::function<void()>> pending;
    pending.push_back(std::move(call));
    pendingHandovers = &pending;
    while (!pending.empty()) {
        std::function<void()> next = std::move(pending.front());
        pending.pop_front();
        try {
            next();
        } catch (const std::exception& e) {
            log(std::string("a limited task could not start: ") + e.what());
        } catch (...) {
            log("a limited task could not start: unknown error");
        }
    }
    pendingHandovers = nullptr;
}

}  // namespace

void Limiter::State::release() noexcept {
    Granted next;
    {
        std::lock_guard lock(mutex);
        if (waiters.empty()) {
            active = std::max(active - 1, 0);
            return;
        }
        // The place passes on: the number of holders stays.
        next = std::move(waiters.front().granted);
        waiters.pop_front();
    }
    std::shared_ptr<State> self = shared_from_this();
    try {
        runHandover([self, next = std::move(next)]() mutable { next(Slot(std::move(self))); });
    } catch (...) {
        // Only an allocation can fail here, before the slot was made: the
        // waiter is lost, and its place is given back the plain way.
        std::lock_guard lock(mutex);
        active = std::max(active - 1, 0);
    }
}

Limiter::Slot& Limiter::Slot::operator=(Slot&& other) noexcept {
    if (this != &other) {
        release();
        state_ = std::move(other.state_);
    }
    return *this;
}

void Limiter::Slot::release() noexcept {
    if (auto state = std::move(state_)) state->release();
}

Limiter::Limiter(int limit) : state_(std::make_shared<State>(limit)) {}

Limiter::Ticket Limiter::acquire(Granted granted) {
    {
        std::lock_guard lock(state_->mutex);
        if (state_->active >= state_->limit) {
            const Ticket ticket = state_->nextTicket++;
            state_->waiters.push_back({ticket, std::move(granted)});
            return ticket;
        }
        ++state_->active;
    }
    // If the continuation throws, its slot is destroyed on the way out and
    // handed on.
    granted(Slot(state_));
    return 0;
}

bool Limiter::withdraw(Ticket ticket) {
    Granted withdrawn;  // destroyed after the lock is released
    std::lock_guard lock(state_->mutex);
    auto it = std::find_if(state_->waiters.begin(), state_->waiters.end(),
                           [ticket](const State::Waiter& w) { return w.ticket == ticket; });
    if (ticket == 0 || it == state_->waiters.end()) return false;
    withdrawn = std::move(it->granted);
    state_->waiters.erase(it);
    return true;
}

int Limiter::limit() const {
    return state_->limit;
}

int Limiter::active() const {
    std::lock_guard lock(state_->mutex);
    return state_->active;
}

std::size_t Limiter::waiting() const {
    std::lock_guard lock(state_->mutex);
    return state_->waiters.size();
}

}  // namespace brim::platform
