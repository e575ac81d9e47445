#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace Orrin {

// NUL-terminated bytes (UTF-8 text for the system's own uses): what C interfaces and printf want.
class CString {
public:
    CString() = default;
    explicit CString(std::string_view bytes)
        : m_bytes(bytes)
    {
    }
    explicit CString(std::string&& bytes)
        : m_bytes(std::move(bytes))
    {
    }

    const char* data() const { return m_bytes.c_str(); }
    size_t length() const { return m_bytes.size(); }
    bool isEmpty() const { return m_bytes.empty(); }
    std::span<const char> span() const { return { m_bytes.data(), m_bytes.size() }; }
    std::string_view view() const { return m_bytes; }

    friend bool operator==(const CString&, const CString&) = default;

private:
    std::string m_bytes;
};

} // namespace Orrin
