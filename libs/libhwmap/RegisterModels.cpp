/*
 * Keeps the process-wide table of model factories by section name behind one mutex. add, remove,
 * has and any each take the lock for a single map operation. create copies the factory under the
 * lock and calls it only after the lock is released.
 */
#include "libhwmap/RegisterModels.h"

#include "libhwmap/HardwareMapping.h"

#include <map>
#include <mutex>

namespace {

// The mutex guards every access to factories.
struct Table {
    std::mutex mutex;
    std::map<std::string, RegisterModels::Factory> factories;
};

Table& table()
{
    // A function-local static is built on first use, thread-safely, so registration works even
    // from other static initialisers.
    static Table instance;
    return instance;
}

}  // namespace

void RegisterModels::add(const std::string& sectionName, Factory factory)
{
    Table& models = table();
    std::lock_guard<std::mutex> lock(models.mutex);
    // operator[] overwrites any factory already stored under the same name.
    models.factories[sectionName] = std::move(factory);
}

void RegisterModels::remove(const std::string& sectionName)
{
    Table& models = table();
    std::lock_guard<std::mutex> lock(models.mutex);
    models.factories.erase(sectionName);
}

bool RegisterModels::has(const std::string& sectionName)
{
    Table& models = table();
    std::lock_guard<std::mutex> lock(models.mutex);
    return models.factories.count(sectionName) != 0;
}

bool RegisterModels::any()
{
    Table& models = table();
    std::lock_guard<std::mutex> lock(models.mutex);
    return !models.factories.empty();
}

std::unique_ptr<RegisterModel> RegisterModels::create(HardwareMapping& section)
{
    Factory factory;
    {
        Table& models = table();
        std::lock_guard<std::mutex> lock(models.mutex);
        auto found = models.factories.find(section.getName());
        if (found == models.factories.end())
            return nullptr;
        // The copy keeps the factory usable even if remove erases its entry before the call below.
        factory = found->second;
    }
    // Outside the lock: a factory may itself look at the table.
    return factory ? factory(section) : nullptr;
}
