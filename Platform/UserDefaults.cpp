/*
 * Holds settings in two sets of named domains behind one mutex and looks a key up across them.
 * Pairs from the command line become the argument domain, which objectForKey() consults first.
 * Lookups hand out copies, so no caller keeps a pointer into the maps.
 */
#include "Platform/UserDefaults.h"

namespace Platform {

UserDefaults& UserDefaults::standard()
{
    static auto* defaults = new UserDefaults;
    return *defaults;
}

std::vector<size_t> UserDefaults::argumentDomainNamePositions(const std::vector<std::string>& arguments)
{
    std::vector<size_t> positions;
    // Stops one short of the end, as a name needs a value after it. For app -a -b --c x the result
    // is position 1 only: -b is the value of -a, --c is no name, and x comes last.
    for (size_t i = 1; i + 1 < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // "-name value"; "--option" is not a default.
        if (argument.size() < 2 || argument[0] != '-' || argument[1] == '-')
            continue;
        positions.push_back(i);
        ++i;
    }
    return positions;
}

void UserDefaults::setArgumentsFromCommandLine(const std::vector<std::string>& arguments)
{
    DefaultsDictionary domain;
    // The dash is dropped and the value stays a string, so -count 3 stores the text 3 under count;
    // the last of repeated names wins.
    for (size_t position : argumentDomainNamePositions(arguments))
        domain[arguments[position].substr(1)] = arguments[position + 1];
    setVolatileDomain(std::move(domain), argumentDomain);
}

std::optional<DefaultsDictionary> UserDefaults::persistentDomain(const std::string& name)
{
    std::lock_guard locker(m_mutex);
    auto it = m_persistentDomains.find(name);
    if (it == m_persistentDomains.end())
        return std::nullopt;
    return it->second;
}

void UserDefaults::setPersistentDomain(DefaultsDictionary domain, const std::string& name)
{
    std::lock_guard locker(m_mutex);
    m_persistentDomains[name] = std::move(domain);
}

void UserDefaults::removePersistentDomain(const std::string& name)
{
    std::lock_guard locker(m_mutex);
    m_persistentDomains.erase(name);
}

// Gives an empty dictionary for a missing domain, where persistentDomain() gives nullopt.
DefaultsDictionary UserDefaults::volatileDomain(const std::string& name)
{
    std::lock_guard locker(m_mutex);
    auto it = m_volatileDomains.find(name);
    if (it == m_volatileDomains.end())
        return { };
    return it->second;
}

void UserDefaults::setVolatileDomain(DefaultsDictionary domain, const std::string& name)
{
    std::lock_guard locker(m_mutex);
    m_volatileDomains[name] = std::move(domain);
}

std::optional<DefaultsValue> UserDefaults::objectForKey(const std::string& key)
{
    std::lock_guard locker(m_mutex);
    auto arguments = m_volatileDomains.find(argumentDomain);
    if (arguments != m_volatileDomains.end()) {
        auto it = arguments->second.find(key);
        if (it != arguments->second.end())
            return it->second;
    }
    // Domains are tried in the sort order of their names, and the first one holding the key wins.
    for (auto& [name, domain] : m_persistentDomains) {
        auto it = domain.find(key);
        if (it != domain.end())
            return it->second;
    }
    return std::nullopt;
}

} // namespace Platform
