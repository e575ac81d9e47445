#pragma once

// Process set-up of the foundation: the main thread, process privileges and SDK-aligned behaviours.
namespace Orrin {

using ProcessPrivilegeSet = unsigned;

void initializeMainThread();
bool isMainThreadInitialized();
bool isMainThread();

ProcessPrivilegeSet allPrivileges();
void setProcessPrivileges(ProcessPrivilegeSet);
ProcessPrivilegeSet processPrivileges();

void enableAllSDKAlignedBehaviors();
bool allSDKAlignedBehaviorsEnabled();

} // namespace Orrin
