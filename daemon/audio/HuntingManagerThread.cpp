/*
 * Runs the hunting manager's state machine on its own thread. run first tells the manager the
 * thread is up, then loops over the queue. processEvent hands each event of the manager's object
 * type to HuntingManager::processEvent, and logs and drops any other. A runtime_error from one
 * event is caught there, while any other std::exception reaches run and ends the loop.
 */
#include "daemon/audio/HuntingManagerThread.h"

#include "daemon/audio/HuntingManager.h"
#include "daemon/audio/HuntingManagerEvent.h"
#include "framework/SystemLogInterface.h"

#include <stdexcept>

HuntingManagerThread::HuntingManagerThread(Threads& threads, HuntingManager& manager)
    : Thread(threads, "HuntingManagerThread"), _manager(manager)
{
}

// Stops the thread and waits for it, so run and processEvent no longer reach the manager once this
// object goes.
HuntingManagerThread::~HuntingManagerThread() { stopAndWait(); }

void HuntingManagerThread::run()
{
    SystemLogInterface& log = _manager.getLogger();
    log.debug(0, "HuntingManagerThread::run [%08x]\n", static_cast<unsigned>(getThreadId()));
    try {
        // Runs on this thread before any queued event is handled.
        _manager.huntingManagerThreadHasStarted();
        processEvents();
    } catch (const std::exception& error) {
        log.debug(0, "HuntingManagerThread::run [%08x] caught %s\n", static_cast<unsigned>(getThreadId()),
                  error.what());
    }
    // Reached both when the loop ends and after a caught exception.
    exitThread();
}

// Only logs. The audio ports are left as they are.
void HuntingManagerThread::abort()
{
    SystemLogInterface& log = _manager.getLogger();
    log.notice("HuntingManagerThread::abort() NOT putting AllAudioPortsInReset\n");
    log.notice("HuntingManagerThread::abort() exit\n");
}

void HuntingManagerThread::processEvent(const Event* event)
{
    SystemLogInterface& log = _manager.getLogger();
    // Object types are compared as strings, so anything not built as a HuntingManagerEvent is
    // dropped here.
    if (event->getObjectType() != HuntingManagerEvent::objectType) {
        log.error("HuntingManagerThread::processEvent. Can't handle event %d,%s.%d %s of object type %s\n",
                  event->getType(), event->getObjectType().c_str(), event->getId(), event->getName().c_str(),
                  event->getObjectType().c_str());
        return;
    }
    // A runtime_error from one event is logged and the loop goes on with the next.
    try {
        _manager.processEvent(event);
    } catch (const std::runtime_error& error) {
        log.error("HuntingManagerThread::processEvent. Caught \"%s\"\n", error.what());
    }
}
