#pragma once

#include <mutex>
#include <ostream>
#include <vector>

class Thread;

// The threads of an application. Threads register themselves; the set owns none of them.
class Threads {
public:
    void add(Thread* thread);
    void remove(Thread* thread);

    void abortAll();
    // Waits for every started thread to end; non-zero when the time ran out first.
    int timedWaitAll(double seconds);
    size_t size() const;

    friend std::ostream& operator<<(std::ostream& out, const Threads& threads);

private:
    mutable std::mutex _mutex;
    std::vector<Thread*> _threads;
};
