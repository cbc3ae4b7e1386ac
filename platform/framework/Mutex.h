/*
 * Declares a named recursive mutex whose failures throw MutexException, and MutexLock, which holds
 * a Mutex locked for the span of a scope.
 */
#pragma once

#include <pthread.h>
#include <stdexcept>
#include <string>

class MutexException : public std::runtime_error {
public:
    explicit MutexException(const std::string& text) : std::runtime_error(text) {}
};

// A named, recursive mutex; the name appears in the texts of its exceptions.
class Mutex {
public:
    explicit Mutex(const std::string& name);
    ~Mutex();
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    void lock();
    void unlock();
    bool tryLock();
    const std::string& getName() const { return _name; }

private:
    // result is a pthread return code, not errno; zero means success.
    void check(int result, const char* operation) const;

    std::string _name;
    pthread_mutex_t _mutex;
};

class MutexLock {
public:
    // If lock throws, the MutexLock is never constructed and its destructor never unlocks.
    explicit MutexLock(Mutex& mutex) : _mutex(mutex) { _mutex.lock(); }
    ~MutexLock() { _mutex.unlock(); }
    MutexLock(const MutexLock&) = delete;
    MutexLock& operator=(const MutexLock&) = delete;

private:
    Mutex& _mutex;
};
