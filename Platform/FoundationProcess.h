#pragma once

// Process set-up operations of the foundation's run-time part, which this platform provides itself.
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
