#pragma once

// The runner's plain entry functions, called by start-up and by the googletest pass.

// Runs googletest on a process-style argument vector (count strings, then a null entry); googletest may rearrange
// it. Stores in *didRunAnyTest (when not null) whether any case was selected to run, false in a listing.
// Returns whether googletest reported success.
bool TestTesselAPIRunTests(int count, char** vector, bool* didRunAnyTest);

void TestTesselAPIEnableAllSDKAlignedBehaviors();
void TestTesselAPIIsolatePasteboards();
