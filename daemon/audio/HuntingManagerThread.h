#pragma once

#include "framework/Thread.h"

class HuntingManager;
class Threads;

// The thread the hunting manager's state machine runs on.
class HuntingManagerThread : public Thread {
public:
    HuntingManagerThread(Threads& threads, HuntingManager& manager);
    ~HuntingManagerThread() override;

protected:
    void run() override;
    void abort() override;
    void processEvent(const Event* event) override;

private:
    HuntingManager& _manager;
};
