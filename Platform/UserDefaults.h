#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace Platform {

using DefaultsValue = std::variant<bool, int64_t, double, std::string>;
using DefaultsDictionary = std::map<std::string, DefaultsValue>;

// The standard user defaults, in memory only: persistent domains by name and volatile domains by name. Nothing is
// read from or written to a file.
class UserDefaults {
public:
    static constexpr const char* argumentDomain = "NSArgumentDomain";

    static UserDefaults& standard();

    // Builds the argument domain from "-name value" pairs of the command line, as the platform does at launch.
    void setArgumentsFromCommandLine(const std::vector<std::string>& arguments);
    // The positions of the names of those pairs, in order; each value is the argument after its name. The
    // program path, first, is never one.
    static std::vector<size_t> argumentDomainNamePositions(const std::vector<std::string>& arguments);

    std::optional<DefaultsDictionary> persistentDomain(const std::string& name);
    void setPersistentDomain(DefaultsDictionary, const std::string& name);
    void removePersistentDomain(const std::string& name);

    DefaultsDictionary volatileDomain(const std::string& name);
    void setVolatileDomain(DefaultsDictionary, const std::string& name);

    // The argument domain wins over the persistent domains.
    std::optional<DefaultsValue> objectForKey(const std::string& key);

private:
    UserDefaults() = default;

    std::mutex m_mutex;
    std::map<std::string, DefaultsDictionary> m_persistentDomains;
    std::map<std::string, DefaultsDictionary> m_volatileDomains;
};

} // namespace Platform
