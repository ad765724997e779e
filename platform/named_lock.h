// A lock shared by every copy of the program that runs under the same user
// (on Windows: in the same mutex namespace), found by its name. Taken for the
// life of the object; when it cannot be made, the object holds nothing and the
// caller goes on without it.
#pragma once

#include <cstdint>

namespace pelvar {

class NamedLock {
public:
    // Waits, without a time-out, until no other copy holds the lock.
    explicit NamedLock(const char* name);
    ~NamedLock();
    NamedLock(const NamedLock&) = delete;
    NamedLock& operator=(const NamedLock&) = delete;

    bool held() const { return handle_ != kNotHeld; }

private:
    static constexpr std::intptr_t kNotHeld = -1;
    // The owned mutex handle, or the locked file descriptor; set only once taken.
    std::intptr_t handle_ = kNotHeld;
    // The handle belongs to a NamedLockKeeper: released, not closed.
    bool kept_ = false;
};

// While one lives, the locks of its name taken in this process share one
// handle (the mutex, the lock file), made at the first of them and closed
// with the last keeper: each lock then only waits and releases. The check
// keeps one, so reading many mail items costs one handle, while the lock
// itself is still held only for each read.
class NamedLockKeeper {
public:
    explicit NamedLockKeeper(const char* name);
    ~NamedLockKeeper();
    NamedLockKeeper(const NamedLockKeeper&) = delete;
    NamedLockKeeper& operator=(const NamedLockKeeper&) = delete;

private:
    bool counted_ = false;
};

}  // namespace pelvar
