#pragma once

#include <atomic>
#include <thread>

// A worker thread that runs workerThread while the running flag stays set.
class Dante64SerialCommsThread {
public:
    Dante64SerialCommsThread() = default;
    virtual ~Dante64SerialCommsThread();
    Dante64SerialCommsThread(const Dante64SerialCommsThread&) = delete;
    Dante64SerialCommsThread& operator=(const Dante64SerialCommsThread&) = delete;

    virtual void workerThread() = 0;
    void startThread();
    void stopThread();

protected:
    std::atomic<bool> _running{false};

private:
    std::thread _thread;
};
