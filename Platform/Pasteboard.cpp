/*
 * Implements in-process pasteboards that hold strings, found by name in a shared registry.
 * PasteboardClass reaches the two lookups through atomic function pointers, passing the class
 * object and a selector, so either lookup can be replaced while the program runs. Each pasteboard
 * guards its own state with its mutex; the registry has a separate one.
 */
#include "Platform/Pasteboard.h"

#include <atomic>
#include <map>

namespace Platform {

void Pasteboard::clearContents()
{
    std::lock_guard locker(m_mutex);
    m_contents.clear();
    // Clearing counts as a change even when there was nothing to clear.
    ++m_changeCount;
}

void Pasteboard::setString(std::string string)
{
    std::lock_guard locker(m_mutex);
    m_contents.push_back(std::move(string));
    ++m_changeCount;
}

std::vector<std::string> Pasteboard::contents()
{
    std::lock_guard locker(m_mutex);
    // Returns a copy, so the caller can read it without the lock.
    return m_contents;
}

unsigned Pasteboard::changeCount()
{
    std::lock_guard locker(m_mutex);
    return m_changeCount;
}

void Pasteboard::releaseGlobally()
{
    std::lock_guard locker(m_mutex);
    // The flag and the contents change under one lock; the change count stays as it was.
    m_releasedGlobally = true;
    m_contents.clear();
}

bool Pasteboard::isReleasedGlobally()
{
    std::lock_guard locker(m_mutex);
    return m_releasedGlobally;
}

namespace {

std::mutex registryMutex;

std::map<std::string, std::shared_ptr<Pasteboard>>& registry()
{
    static auto* pasteboards = new std::map<std::string, std::shared_ptr<Pasteboard>>;
    return *pasteboards;
}

std::shared_ptr<Pasteboard> platformPasteboardWithName(const void*, const char*, const std::string& name)
{
    std::lock_guard locker(registryMutex);
    // The first request for a name makes an empty slot and fills it; later requests return the
    // same object.
    auto& slot = registry()[name];
    if (!slot)
        slot = std::make_shared<Pasteboard>(name);
    return slot;
}

std::shared_ptr<Pasteboard> platformGeneralPasteboard(const void* receiver, const char*)
{
    // Goes through the replaceable lookup rather than the registry, so a replacement for lookups
    // by name also receives requests for the general pasteboard.
    return PasteboardClass::pasteboardWithName(NSPasteboardNameGeneral);
}

std::atomic<PasteboardWithNameImplementation> withNameImplementation { platformPasteboardWithName };
std::atomic<GeneralPasteboardImplementation> generalImplementation { platformGeneralPasteboard };
// Only its address is used, as the identity of the class object.
const char classObjectStorage = 0;

} // namespace

const void* PasteboardClass::classObject()
{
    return &classObjectStorage;
}

std::shared_ptr<Pasteboard> PasteboardClass::pasteboardWithName(const std::string& name)
{
    // The pointer is called without a null check, so an installed implementation must not be null.
    return withNameImplementation.load()(classObject(), pasteboardWithNameSelector, name);
}

std::shared_ptr<Pasteboard> PasteboardClass::generalPasteboard()
{
    return generalImplementation.load()(classObject(), generalPasteboardSelector);
}

PasteboardWithNameImplementation PasteboardClass::pasteboardWithNameImplementation()
{
    return withNameImplementation.load();
}

GeneralPasteboardImplementation PasteboardClass::generalPasteboardImplementation()
{
    return generalImplementation.load();
}

PasteboardWithNameImplementation PasteboardClass::setPasteboardWithNameImplementation(PasteboardWithNameImplementation implementation)
{
    // Swaps in one atomic step and returns the previous implementation, which the caller needs to
    // restore it later.
    return withNameImplementation.exchange(implementation);
}

GeneralPasteboardImplementation PasteboardClass::setGeneralPasteboardImplementation(GeneralPasteboardImplementation implementation)
{
    return generalImplementation.exchange(implementation);
}

} // namespace Platform
