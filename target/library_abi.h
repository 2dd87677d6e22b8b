#pragma once
// Filling the 32-bit table from a loaded library of either generation.

#include "targetloader.h"

// Resolves the operations from handle, calling them through entry points of
// the given generation. Returns the name of the first required operation the
// library lacks, or nullptr when the table is complete. Only one library's
// entry points are kept at a time: a later call replaces them.
const char* ResolveLibraryOps(void* handle, TargetAbi abi, TargetOps& ops);
