/*
 * Keeps option pairs in a vector searched linearly; set overwrites in place so an option keeps its
 * first position, and only a new name counts against the maximum.
 */
#include "webserver/OptionList.h"

bool OptionList::set(const std::string& name, const std::string& value)
{
    for (auto& pair : _pairs) {
        if (pair.first == name) {
            pair.second = value;
            return true;
        }
    }
    if (_pairs.size() >= _maximumOptions)
        return false;
    _pairs.emplace_back(name, value);
    return true;
}

const std::string* OptionList::get(const std::string& name) const
{
    for (const auto& pair : _pairs) {
        if (pair.first == name)
            return &pair.second;
    }
    return nullptr;
}
