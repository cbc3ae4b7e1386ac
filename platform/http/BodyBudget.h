#pragma once

#include <atomic>
#include <cstddef>

// The bytes of request bodies that all workers together may hold at once: uploads read side by
// side cannot take the unit's memory, however many workers there are.
class BodyBudget {
public:
    explicit BodyBudget(size_t bytes) : _bytes(bytes) {}
    BodyBudget(const BodyBudget&) = delete;
    BodyBudget& operator=(const BodyBudget&) = delete;

    // False, taking nothing, when that many more would go over the budget.
    bool take(size_t bytes)
    {
        size_t held = _held.load();
        do {
            if (bytes > _bytes - held)
                return false;
        } while (!_held.compare_exchange_weak(held, held + bytes));
        return true;
    }
    void give(size_t bytes) { _held -= bytes; }
    size_t held() const { return _held.load(); }

private:
    const size_t _bytes;
    std::atomic<size_t> _held{0};
};
