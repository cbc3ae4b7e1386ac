/*
 * Runs the audio manager on its own thread: run() starts the state machine and then processes
 * events, passing each event to the manager's processEvent.
 */
#include "ports/AudioManagerThread.h"

#include "framework/SystemLogInterface.h"
#include "ports/AudioManager.h"

#include <stdexcept>

AudioManagerThread::AudioManagerThread(AudioManager& audioManager, Threads& threads)
    : Thread(threads, "AudioManagerThread"), _audioManager(audioManager)
{
}

AudioManagerThread::~AudioManagerThread() { stopAndWait(); }

void AudioManagerThread::run()
{
    SystemLogInterface& log = _audioManager.getLogger();
    log.debug(0, "AudioManagerThread::run [%08lx]\n", getThreadId());
    try {
        _audioManager.threadStarted();
        processEvents();
    } catch (const std::exception& error) {
        // An exception out of start-up or the event loop is logged, and the thread still exits.
        log.error("AudioManagerThread::run caught %s\n", error.what());
    }
    exitThread();
}

void AudioManagerThread::processEvent(const Event* event)
{
    try {
        _audioManager.processEvent(event);
    } catch (const std::runtime_error& error) {
        // The manager stays in its last state and goes on with the next event.
        _audioManager.getLogger().error("AudioManagerThread::processEvent. Caught \"%s\"\n", error.what());
    }
}
