/*
 * Holds a lock across processes by taking flock on a file named after the lock, in a folder owned
 * by the user. NamedLock's constructor first asks for a handle that is already kept, opens the
 * file itself only when there is none, then blocks until the lock is granted. The destructor
 * releases the lock and closes only what the constructor opened. A failure at any step leaves the
 * object without the lock, which held() tells.
 */
#include "platform/named_lock.h"
#include "platform/named_lock_handle.h"

#include <cerrno>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pelvar {
namespace {

// A folder that only this user can write in: another user could otherwise
// put a link or a file of their own where the lock file goes.
bool IsPrivateFolder(const std::string& path) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return false;
    return S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

std::string LockFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime && IsPrivateFolder(runtime)) return runtime;
    const std::string folder = "/tmp/pelvar-ll-" + std::to_string(geteuid());
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return std::string();
    // EEXIST passes above, so the folder may be someone else's; owner and mode decide.
    return IsPrivateFolder(folder) ? folder : std::string();
}

std::string LockFileName(const char* name) {
    std::string out = "pelvar-ll-";
    for (const char* p = name; p && *p; ++p) {
        const char c = *p;
        // Path separators become '_' too: "a/b" gives "pelvar-ll-a_b.lock", which stays inside the
        // folder.
        const bool plain =
            (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
        out.push_back(plain ? c : '_');
    }
    return out + ".lock";
}

int OpenLockFile(const char* name) {
    const std::string folder = LockFolder();
    if (folder.empty()) return -1;
    const std::string path = folder + "/" + LockFileName(name);
    // O_NOFOLLOW refuses a link in the file's place; O_CLOEXEC keeps started programs from
    // inheriting the descriptor and the lock with it.
    return open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
}

}  // namespace

std::intptr_t OpenLockHandle(const char* name) { return OpenLockFile(name); }
void CloseLockHandle(std::intptr_t handle) { close(static_cast<int>(handle)); }

NamedLock::NamedLock(const char* name) {
    std::intptr_t handle = KeptLockHandle(name);
    kept_ = handle != kNoLockHandle;
    if (!kept_) handle = OpenLockHandle(name);
    const int fd = static_cast<int>(handle);
    if (fd < 0) return;
    int locked;
    do {
        locked = flock(fd, LOCK_EX);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        if (!kept_) close(fd);
        return;
    }
    handle_ = fd;
}

NamedLock::~NamedLock() {
    if (!held()) return;
    const int fd = static_cast<int>(handle_);
    flock(fd, LOCK_UN);
    if (!kept_) close(fd);
}

}  // namespace pelvar
