/*
 * Holds a named mutex, which other processes can open by the same name, from constructor to
 * destructor. A handle from KeptLockHandle is used but left open; one opened here is closed here.
 */
#include "platform/named_lock.h"
#include "platform/named_lock_handle.h"

#include <windows.h>

namespace pelvar {

std::intptr_t OpenLockHandle(const char* name) {
    // Not owned at first: ownership comes from the wait in the constructor.
    HANDLE mutex = CreateMutexA(nullptr, FALSE, name);
    return mutex ? reinterpret_cast<std::intptr_t>(mutex) : kNoLockHandle;
}

void CloseLockHandle(std::intptr_t handle) { CloseHandle(reinterpret_cast<HANDLE>(handle)); }

NamedLock::NamedLock(const char* name) {
    std::intptr_t handle = KeptLockHandle(name);
    kept_ = handle != kNoLockHandle;
    if (!kept_) handle = OpenLockHandle(name);
    if (handle == kNoLockHandle) return;
    HANDLE mutex = reinterpret_cast<HANDLE>(handle);
    const DWORD waited = WaitForSingleObject(mutex, INFINITE);
    // An abandoned mutex is owned all the same: its last holder has gone.
    if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
        if (!kept_) CloseLockHandle(handle);
        return;
    }
    // Set only once the mutex is owned; otherwise the destructor has nothing to release.
    handle_ = handle;
}

NamedLock::~NamedLock() {
    if (!held()) return;
    HANDLE mutex = reinterpret_cast<HANDLE>(handle_);
    ReleaseMutex(mutex);
    if (!kept_) CloseLockHandle(handle_);
}

}  // namespace pelvar
