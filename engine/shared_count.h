// Reference counts of shared components under HKLM
// "SOFTWARE\Microsoft\Windows\CurrentVersion\SharedDLLs": one REG_DWORD value
// per file, named with its full path, holding how many installations use it.
#pragma once

// Raises (lower false) or lowers the count of path and returns the new count.
// A missing value counts as 0 and lowering never goes below 0; a count that
// reaches 0 is deleted. Registry failures are not reported.
unsigned UpdateSharedCount(const char* path, bool lower);
