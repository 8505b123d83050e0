#pragma once

// The simulator on a thread of its own, so that what it sends does not share the client's event
// loop: built, steered and destroyed on that thread.

#include "panel_sim.h"

#include <QObject>
#include <QThread>

#include <memory>
#include <utility>

namespace bench {

class SimThread {
public:
    // `setUp` runs on the simulator's thread once it listens.
    template <typename F> explicit SimThread(PanelSim::Options options, F setUp) {
        _thread.start();
        _context.moveToThread(&_thread);
        QMetaObject::invokeMethod(
            &_context,
            [this, options = std::move(options), setUp] {
                _sim = std::make_unique<PanelSim>(options);
                if (_sim->start())
                    setUp(*_sim);
                else
                    _sim.reset();
            },
            Qt::BlockingQueuedConnection);
    }
    ~SimThread() {
        QMetaObject::invokeMethod(
            &_context, [this] { _sim.reset(); }, Qt::BlockingQueuedConnection);
        _thread.quit();
        _thread.wait();
    }
    SimThread(const SimThread&) = delete;
    SimThread& operator=(const SimThread&) = delete;

    bool started() const { return _sim != nullptr; }
    // Runs `f` on the simulator's thread and waits for it.
    template <typename F> void run(F f) {
        QMetaObject::invokeMethod(
            &_context, [this, &f] { f(*_sim); }, Qt::BlockingQueuedConnection);
    }

private:
    QThread _thread;
    QObject _context;
    std::unique_ptr<PanelSim> _sim;
};

} // namespace bench
