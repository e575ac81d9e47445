#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

namespace Platform {

// A class of the object runtime as far as class lookup by name needs it: whether it descends from the root
// class, and its class methods by selector.
struct RuntimeClass {
    std::string name;
    bool descendsFromNSObject { true };
    std::map<std::string, std::function<void()>> classMethods;

    bool respondsToSelector(const std::string& selector) const { return classMethods.count(selector); }
    void performSelector(const std::string& selector) const;
};

// The registry is empty by default: this platform ships none of the engine's classes, so lookups find nothing
// unless a test registers a class.
std::shared_ptr<const RuntimeClass> lookUpClass(const std::string& name);
void registerClass(RuntimeClass);
void unregisterClass(const std::string& name);

} // namespace Platform
