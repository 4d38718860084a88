#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace platform {

// Ends a blocking call that outlasts its time limit. The calling thread arms the watchdog before
// the call and disarms it after; if the limit passes first, the action (close the socket the
// call waits on, end the process it waits for) runs on the watchdog's own thread, which makes
// the blocked call return with an error. Disarming waits for a running action to finish.
class Watchdog {
public:
    Watchdog() = default;
    ~Watchdog()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        if (m_thread.joinable())
            m_thread.join();
    }

    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

    // Arms for limitMs (no limit when 0 or less); replaces an earlier arming.
    void arm(int limitMs, std::function<void()> action)
    {
        std::lock_guard lock(m_mutex);
        m_fired = false;
        m_armed = limitMs > 0;
        if (!m_armed)
            return;
        m_deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
        m_action = std::move(action);
        if (!m_thread.joinable())
            m_thread = std::thread([this] { run(); });
        // A thread that waits for an earlier time sees the new deadline when it wakes: calls
        // in a row with one limit wake it only when their limit passes.
        if (m_deadline < m_waitingUntil)
            m_wake.notify_all();
    }

    // Disarms; true when the action ran since the last arm().
    bool disarm()
    {
        std::lock_guard lock(m_mutex);
        m_armed = false;
        m_action = nullptr;
        return m_fired;
    }

private:
    void run()
    {
        std::unique_lock lock(m_mutex);
        while (!m_stop) {
            if (!m_armed) {
                m_waitingUntil = std::chrono::steady_clock::time_point::max();
                m_wake.wait(lock);
                continue;
            }
            m_waitingUntil = m_deadline;
            if (m_wake.wait_until(lock, m_deadline) == std::cv_status::timeout && m_armed
                && std::chrono::steady_clock::now() >= m_deadline) {
                // Runs under the lock, so that disarm() returns only after it.
                m_armed = false;
                m_fired = true;
                if (m_action)
                    m_action();
                m_action = nullptr;
            }
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::thread m_thread;
    std::chrono::steady_clock::time_point m_deadline;
    // When the thread wakes next by itself (max: only when notified).
    std::chrono::steady_clock::time_point m_waitingUntil = std::chrono::steady_clock::time_point::max();
    std::function<void()> m_action;
    bool m_armed = false;
    bool m_fired = false;
    bool m_stop = false;
};

// Arms a watchdog for the lifetime of a scope.
class WatchdogScope {
public:
    WatchdogScope(Watchdog& dog, int limitMs, std::function<void()> action) : m_dog(dog)
    {
        m_dog.arm(limitMs, std::move(action));
    }
    ~WatchdogScope() { finish(); }
    // Disarms now; true when the limit had passed and the action ran.
    bool finish()
    {
        if (!m_done) {
            m_fired = m_dog.disarm();
            m_done = true;
        }
        return m_fired;
    }

private:
    Watchdog& m_dog;
    bool m_done = false;
    bool m_fired = false;
};

} // namespace platform
