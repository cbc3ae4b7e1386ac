/*
 * Wraps a recursive pthread mutex and turns failures of init, lock, unlock and trylock (other than
 * busy) into a MutexException naming the mutex, the operation and the error text.
 */
#include "framework/Mutex.h"

#include <cerrno>
#include <cstring>

Mutex::Mutex(const std::string& name) : _name(name)
{
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
    int result = pthread_mutex_init(&_mutex, &attributes);
    // The attributes are destroyed before the result is checked, so a failed init throws without
    // leaking them.
    pthread_mutexattr_destroy(&attributes);
    check(result, "init");
}

Mutex::~Mutex() { pthread_mutex_destroy(&_mutex); }

void Mutex::check(int result, const char* operation) const
{
    if (result != 0)
        throw MutexException("Mutex(" + _name + ")::" + operation + " " + strerror(result));
}

void Mutex::lock() { check(pthread_mutex_lock(&_mutex), "lock"); }

void Mutex::unlock() { check(pthread_mutex_unlock(&_mutex), "unlock"); }

bool Mutex::tryLock()
{
    int result = pthread_mutex_trylock(&_mutex);
    // A mutex held by another thread is the expected busy case and gives false; any other error
    // throws.
    if (result == EBUSY)
        return false;
    check(result, "tryLock");
    return true;
}
