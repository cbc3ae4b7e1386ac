#pragma once

#include "framework/Thread.h"

class AudioManager;
class Event;
class Threads;

// The thread on which every audio manager action runs.
class AudioManagerThread : public Thread {
public:
    AudioManagerThread(AudioManager& audioManager, Threads& threads);
    ~AudioManagerThread() override;

protected:
    void run() override;
    void processEvent(const Event* event) override;

private:
    AudioManager& _audioManager;
};
