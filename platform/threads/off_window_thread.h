#pragma once

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>

#include <system_error>
#include <thread>

namespace fathomer {

// Runs `work` on a thread of its own while the window's events keep flowing,
// and returns its result: a slow system call (a name server that does not
// answer) never freezes the window. Off the window's thread, or where no
// thread can be had, `work` runs here.
template <class Work> auto offWindowThread(Work work) -> decltype(work()) {
    const QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread())
        return work();
    decltype(work()) out{};
    QEventLoop loop;
    // Joined however this scope is left, before the loop it reports to goes.
    std::jthread worker;
    try {
        worker = std::jthread([&] {
            out = work();
            QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
        });
    } catch (const std::system_error&) {
        return work();
    }
    loop.exec();
    worker.join();
    return out;
}

} // namespace fathomer
