#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Platform {

// The platform's standard pasteboard names.
inline constexpr const char* NSPasteboardNameGeneral = "Apple CFPasteboard general";
inline constexpr const char* NSPasteboardNameDrag = "Apple CFPasteboard drag";
inline constexpr const char* NSPasteboardNameFind = "Apple CFPasteboard find";
inline constexpr const char* NSPasteboardNameFont = "Apple CFPasteboard font";
inline constexpr const char* NSPasteboardNameRuler = "Apple CFPasteboard ruler";

// An in-memory, process-local pasteboard. Counted by shared ownership, like the platform's objects.
class Pasteboard {
public:
    explicit Pasteboard(std::string name)
        : m_name(std::move(name))
    {
    }

    const std::string& name() const { return m_name; }

    void clearContents();
    void setString(std::string);
    std::vector<std::string> contents();
    unsigned changeCount();

    void releaseGlobally();
    bool isReleasedGlobally();

private:
    std::mutex m_mutex;
    std::string m_name;
    std::vector<std::string> m_contents;
    unsigned m_changeCount { 0 };
    bool m_releasedGlobally { false };
};

// The pasteboard class's two class methods, whose implementations can be read and replaced like the object
// runtime's. The default implementations hand out one shared pasteboard per name.
using PasteboardWithNameImplementation = std::shared_ptr<Pasteboard> (*)(const void* receiver, const char* selector, const std::string& name);
using GeneralPasteboardImplementation = std::shared_ptr<Pasteboard> (*)(const void* receiver, const char* selector);

class PasteboardClass {
public:
    static constexpr const char* pasteboardWithNameSelector = "pasteboardWithName:";
    static constexpr const char* generalPasteboardSelector = "generalPasteboard";

    static std::shared_ptr<Pasteboard> pasteboardWithName(const std::string& name);
    static std::shared_ptr<Pasteboard> generalPasteboard();

    static PasteboardWithNameImplementation pasteboardWithNameImplementation();
    static GeneralPasteboardImplementation generalPasteboardImplementation();
    // Each returns the implementation it replaced.
    static PasteboardWithNameImplementation setPasteboardWithNameImplementation(PasteboardWithNameImplementation);
    static GeneralPasteboardImplementation setGeneralPasteboardImplementation(GeneralPasteboardImplementation);

    // The class object itself, passed as the receiver.
    static const void* classObject();
};

} // namespace Platform
