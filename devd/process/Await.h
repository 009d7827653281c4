#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <coroutine>
#include <memory>

namespace brevant::devd {

namespace detail {

// One wait: whichever of the signal, the sender's end or the time limit comes first resumes the
// coroutine, exactly once, from the event loop (never inside the sender's own emission, which may
// be about to touch the sender again).
struct SignalWait : QObject {
    std::coroutine_handle<> handle;
    QMetaObject::Connection connection;
    QMetaObject::Connection gone;
    QTimer timer;
    bool done = false;
    bool signalled = false;

    void finish(bool bySignal) {
        if (done)
            return;
        done = true;
        signalled = bySignal;
        QObject::disconnect(connection);
        QObject::disconnect(gone);
        timer.stop();
        QMetaObject::invokeMethod(this, [this] { handle.resume(); }, Qt::QueuedConnection);
    }
};

} // namespace detail

// co_await untilSignal(sender, &Sender::signal, limit): true when the signal came, false when the
// limit passed or the sender was destroyed first. A negative limit waits without one.
template <class Sender, class Signal>
auto untilSignal(Sender* sender, Signal signal, std::chrono::milliseconds limit = std::chrono::milliseconds(-1)) {
    struct Awaiter {
        QPointer<Sender> sender;
        Signal signal;
        std::chrono::milliseconds limit;
        std::unique_ptr<detail::SignalWait> wait = std::make_unique<detail::SignalWait>();

        bool await_ready() const noexcept { return !sender; }
        void await_suspend(std::coroutine_handle<> handle) {
            detail::SignalWait* w = wait.get();
            w->handle = handle;
            w->connection = QObject::connect(sender.data(), signal, w, [w] { w->finish(true); });
            w->gone = QObject::connect(sender.data(), &QObject::destroyed, w, [w] { w->finish(false); });
            if (limit.count() >= 0) {
                w->timer.setSingleShot(true);
                QObject::connect(&w->timer, &QTimer::timeout, w, [w] { w->finish(false); });
                w->timer.start(limit);
            }
        }
        bool await_resume() const noexcept { return wait->signalled; }
    };
    return Awaiter{sender, signal, limit};
}

} // namespace brevant::devd
