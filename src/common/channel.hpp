// Bounded multi-producer, single-consumer channel. Producers never wait:
// try_send reports a full queue or a consumer that is gone, and the caller
// decides what a lost message means.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <expected>
#include <memory>
#include <mutex>
#include <utility>

namespace kantar {

// Closed also covers a default-constructed Sender; Disconnected means the queue is empty and no
// Sender is left, or the Receiver holds no state.
enum class SendError { Full, Closed };
enum class RecvError { Empty, Disconnected };

namespace detail {
// Shared through shared_ptr by every Sender and the one Receiver; every field is read and written
// under mutex.
template <class T>
struct ChannelState {
    explicit ChannelState(std::size_t cap) : capacity(cap) {}
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<T> queue;
    // With capacity 0 every try_send reports Full.
    std::size_t capacity;
    // The number of live Senders holding this state, counted by attach and release.
    std::size_t senders = 0;
    bool receiver_alive = true;
};
}  // namespace detail

template <class T>
class Sender {
public:
    Sender() = default;
    // Each Sender made from a state or copied counts itself; a move does not, since the source is
    // left empty.
    explicit Sender(std::shared_ptr<detail::ChannelState<T>> s) : state_(std::move(s)) { attach(); }
    Sender(const Sender& o) : state_(o.state_) { attach(); }
    Sender(Sender&& o) noexcept : state_(std::move(o.state_)) {}
    // The parameter is taken by value, so the old state ends up in o and its destructor releases
    // it; the count stays right for copy and move assignment alike.
    Sender& operator=(Sender o) noexcept {
        std::swap(state_, o.state_);
        return *this;
    }
    ~Sender() { release(); }

    bool valid() const { return state_ != nullptr; }

    // Queues without waiting; the value is lost when full or closed.
    [[nodiscard]] std::expected<void, SendError> try_send(T value) const {
        if (!state_) return std::unexpected(SendError::Closed);
        {
            std::lock_guard lock(state_->mutex);
            if (!state_->receiver_alive) return std::unexpected(SendError::Closed);
            // A closed channel is reported before a full one.
            if (state_->queue.size() >= state_->capacity) return std::unexpected(SendError::Full);
            state_->queue.push_back(std::move(value));
        }
        // Notified after the lock is released, so the woken receiver does not block on the mutex.
        state_->ready.notify_one();
        return {};
    }

private:
    void attach() {
        if (!state_) return;
        std::lock_guard lock(state_->mutex);
        ++state_->senders;
    }
    void release() {
        if (!state_) return;
        bool last = false;
        {
            std::lock_guard lock(state_->mutex);
            last = --state_->senders == 0;
        }
        // The last Sender leaving wakes a waiting recv_for, which then returns Disconnected rather
        // than waiting out its timeout.
        if (last) state_->ready.notify_all();
        state_.reset();
    }

    std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T>
class Receiver {
public:
    Receiver() = default;
    explicit Receiver(std::shared_ptr<detail::ChannelState<T>> s) : state_(std::move(s)) {}
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&& o) noexcept {
        if (this != &o) {
            // The channel this Receiver held is closed before another is adopted.
            close();
            state_ = std::move(o.state_);
        }
        return *this;
    }
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;
    ~Receiver() { close(); }

    bool valid() const { return state_ != nullptr; }

    [[nodiscard]] std::expected<T, RecvError> try_recv() {
        if (!state_) return std::unexpected(RecvError::Disconnected);
        std::lock_guard lock(state_->mutex);
        return pop_locked();
    }

    // Waits up to `timeout`; Empty means the time ran out.
    template <class Rep, class Period>
    [[nodiscard]] std::expected<T, RecvError> recv_for(std::chrono::duration<Rep, Period> timeout) {
        if (!state_) return std::unexpected(RecvError::Disconnected);
        std::unique_lock lock(state_->mutex);
        // The predicate also absorbs spurious wakeups; on timeout pop_locked gives Empty while
        // Senders remain.
        state_->ready.wait_for(lock, timeout, [&] { return !state_->queue.empty() || state_->senders == 0; });
        return pop_locked();
    }

    std::size_t size() const {
        if (!state_) return 0;
        std::lock_guard lock(state_->mutex);
        return state_->queue.size();
    }

    // Senders see Closed from now on; values already queued can still be taken.
    void stop_accepting() {
        if (!state_) return;
        std::lock_guard lock(state_->mutex);
        state_->receiver_alive = false;
    }

    // Senders see Closed from now on; queued values are dropped.
    void close() {
        if (!state_) return;
        std::deque<T> dropped;  // destroyed outside the lock
        {
            std::lock_guard lock(state_->mutex);
            state_->receiver_alive = false;
            dropped.swap(state_->queue);
        }
        // With the state dropped, later calls see no state: receives return Disconnected and size
        // returns 0.
        state_.reset();
    }

private:
    [[nodiscard]] std::expected<T, RecvError> pop_locked() {
        if (!state_->queue.empty()) {
            T v = std::move(state_->queue.front());
            state_->queue.pop_front();
            return v;
        }
        // Queued values come out before Disconnected is reported, so nothing sent before the last
        // Sender left is lost.
        if (state_->senders == 0) return std::unexpected(RecvError::Disconnected);
        return std::unexpected(RecvError::Empty);
    }

    std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel(std::size_t capacity) {
    auto state = std::make_shared<detail::ChannelState<T>>(capacity);
    // The pair's members are moved from the temporaries, whose release then finds no state, so the
    // count starts at 1.
    return {Sender<T>(state), Receiver<T>(state)};
}

}  // namespace kantar
