/*
 * Holds a process-wide map from names to classes behind one mutex, and runs class methods by
 * selector. Lookups hand out shared pointers, so a class stays usable by its holders after it is
 * replaced or unregistered.
 */
#include "Platform/ObjectRuntime.h"

#include "orrin/Assertions.h"

#include <mutex>

namespace Platform {

namespace {
std::mutex classesMutex;
// Callers must hold classesMutex. The map is never destroyed, so it can still be used during
// static destruction.
std::map<std::string, std::shared_ptr<const RuntimeClass>>& classes()
{
    static auto* registered = new std::map<std::string, std::shared_ptr<const RuntimeClass>>;
    return *registered;
}
}

void RuntimeClass::performSelector(const std::string& selector) const
{
    auto it = classMethods.find(selector);
    // Sending a selector the class does not answer is a programming error, as on the platform.
    ORRIN_RELEASE_ASSERT(it != classMethods.end());
    // No registry lock is held here, so a method may itself look up or register classes.
    it->second();
}

std::shared_ptr<const RuntimeClass> lookUpClass(const std::string& name)
{
    std::lock_guard locker(classesMutex);
    auto it = classes().find(name);
    if (it == classes().end())
        return nullptr;
    return it->second;
}

void registerClass(RuntimeClass runtimeClass)
{
    std::lock_guard locker(classesMutex);
    // Copied before runtimeClass is moved from. A class already registered under this name is
    // replaced.
    auto name = runtimeClass.name;
    classes()[name] = std::make_shared<const RuntimeClass>(std::move(runtimeClass));
}

void unregisterClass(const std::string& name)
{
    std::lock_guard locker(classesMutex);
    classes().erase(name);
}

} // namespace Platform
