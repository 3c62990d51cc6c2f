#pragma once
// A counting limiter: at most `limit` holders at once, later requests served
// first come first served. Waiting holds no thread: a request is a
// continuation that is called with its slot once one is free. The slot is an
// RAII grant: it goes back when its owner drops it, on every way out (return,
// exception, a job that never started), and passes straight to the longest
// waiter when there is one.
//
//   limiter.acquire([](platform::Limiter::Slot slot) {
//       startWork(std::move(slot));  // the slot lives as long as the work holds it
//   });
//
// Continuations run on the thread that frees the slot (or at once, inside
// acquire(), when one is free), so they should be short: queue the work,
// don't do it there. A continuation granted while another one runs on the
// same thread runs right after it returns, never nested, so long chains of
// hand-overs need no stack. Slots keep the limiter's state alive, so a slot
// may outlive its Limiter object. Thread-safe.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

namespace brim::platform {

class Limiter {
    struct State;

public:
    // One held place. Move-only; empty after a move or release().
    class Slot {
    public:
        Slot() = default;
        Slot(Slot&& other) noexcept = default;
        Slot& operator=(Slot&& other) noexcept;
        Slot(const Slot&) = delete;
        Slot& operator=(const Slot&) = delete;
        ~Slot() { release(); }

        // Gives the place back now (to the longest waiter, if any).
        void release() noexcept;
        explicit operator bool() const { return state_ != nullptr; }

    private:
        friend class Limiter;
        explicit Slot(std::shared_ptr<State> state) : state_(std::move(state)) {}
        std::shared_ptr<State> state_;
    };

    using Granted = std::function<void(Slot)>;
    // Names a waiting request, for withdraw(). 0 names nothing.
    using Ticket = std::uint64_t;

    // A limit below 1 counts as 1.
    explicit Limiter(int limit);
    Limiter(const Limiter&) = delete;
    Limiter& operator=(const Limiter&) = delete;

    // Calls `granted` with a slot: at once, on this thread, when one is free
    // (an exception it throws comes out of acquire(), and its slot goes back);
    // otherwise later, after the requests before it, on the thread that frees
    // a slot (an exception it throws there is logged). Returns 0 when it was
    // granted at once, else the ticket of the waiting request.
    Ticket acquire(Granted granted);
    // Takes a waiting request out of the line; its continuation is never
    // called. False when it was already granted (or never waited).
    bool withdraw(Ticket ticket);

    int limit() const;
    // Slots held now.
    int active() const;
    // Requests waiting for a slot.
    std::size_t waiting() const;

private:
    std::shared_ptr<State> state_;
};

}  // namespace brim::platform
