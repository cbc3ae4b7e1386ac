#include "tools/serialhost/Dante64SerialCommsThread.h"

// The derived class stops the thread in its own destructor, before its members go; this only
// catches a thread left running.
Dante64SerialCommsThread::~Dante64SerialCommsThread() { stopThread(); }

void Dante64SerialCommsThread::startThread()
{
    if (_running)
        return;
    _running = true;
    _thread = std::thread([this] { workerThread(); });
}

void Dante64SerialCommsThread::stopThread()
{
    if (!_running)
        return;
    _running = false;
    if (_thread.joinable())
        _thread.join();
}
