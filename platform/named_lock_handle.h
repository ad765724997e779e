// What each side gives the shared keeping of named-lock handles
// (platform/named_lock.cpp): a handle of the lock's name made and closed.
#pragma once

#include <cstdint>

namespace pelvar {

inline constexpr std::intptr_t kNoLockHandle = -1;

// The mutex handle or the lock file's descriptor; kNoLockHandle when it can't be made.
std::intptr_t OpenLockHandle(const char* name);
void CloseLockHandle(std::intptr_t handle);

// The handle kept for name, made at its first use; kNoLockHandle when no
// keeper of that name lives.
std::intptr_t KeptLockHandle(const char* name);

}  // namespace pelvar
