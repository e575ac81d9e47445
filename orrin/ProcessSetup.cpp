/*
 * Holds process-wide start-up state in namespace-level variables that any thread may query. The
 * first thread to run the initialisation is recorded as the main one, and later calls change
 * nothing.
 */
#include "orrin/ProcessSetup.h"

#include <atomic>
#include <mutex>
#include <thread>

namespace Orrin {

namespace {
std::once_flag mainThreadOnce;
std::atomic<bool> mainThreadInitialized;
std::thread::id mainThreadID;
std::atomic<ProcessPrivilegeSet> privileges;
std::atomic<bool> sdkAlignedBehaviors;
}

void initializeMainThread()
{
    std::call_once(mainThreadOnce, [] {
        mainThreadID = std::this_thread::get_id();
        // Stored after the ID with release order, so a thread whose acquire load sees true also
        // sees the ID.
        mainThreadInitialized.store(true, std::memory_order_release);
    });
}

bool isMainThreadInitialized()
{
    return mainThreadInitialized.load(std::memory_order_acquire);
}

bool isMainThread()
{
    // Testing the flag first gives false before initialisation and avoids reading the ID while it
    // is being written.
    return isMainThreadInitialized() && std::this_thread::get_id() == mainThreadID;
}

ProcessPrivilegeSet allPrivileges()
{
    return 0x7; // Network access, file access, and keychain access: every privilege the foundation knows.
}

void setProcessPrivileges(ProcessPrivilegeSet set)
{
    privileges.store(set);
}

ProcessPrivilegeSet processPrivileges()
{
    return privileges.load();
}

void enableAllSDKAlignedBehaviors()
{
    sdkAlignedBehaviors.store(true);
}

bool allSDKAlignedBehaviorsEnabled()
{
    return sdkAlignedBehaviors.load();
}

} // namespace Orrin
