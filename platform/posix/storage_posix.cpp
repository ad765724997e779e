// The storage seam on POSIX: initialization files read and written whole on
// each call, through base/ini_file.
#include "platform/storage.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <vector>

#include "base/ini_file.h"

namespace pelvar {

namespace {

constexpr const char* kDefaultsSection = "Pelvar Lite LAN";
constexpr const char* kDefaultsFile = "/etc/pelvar-ll/defaults.ini";
constexpr const char* kComputerPolicyFile = "/etc/pelvar-ll/policy.ini";

// Owns one descriptor and closes it on every way out of a function. Copying is barred because two
// owners would close the same number twice.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    bool ok() const { return fd_ >= 0; }

private:
    int fd_;
};

// Reads on until end of file, as one read may return less than asked. After a failure the text may
// hold the part read so far.
bool ReadAll(int fd, std::string& text) {
    text.clear();
    char chunk[4096];
    for (;;) {
        ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        text.append(chunk, static_cast<std::size_t>(n));
    }
}

bool ReadFileText(const std::string& path, std::string& text) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    return fd.ok() && ReadAll(fd.get(), text);
}

bool WriteAllAt(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        // Gives the offset itself because ReadAll has left the file position at the end, where a
        // plain write would append.
        ssize_t n = ::pwrite(fd, text.data() + done, text.size() - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        // A write of zero bytes counts as failure; otherwise the loop could spin without progress.
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// A file that cannot be read gives the same empty answer as a missing value.
std::optional<std::string> FindIn(const std::string& path, const std::string& section, const std::string& key) {
    std::string text;
    if (!ReadFileText(path, text)) return std::nullopt;
    return ini::FindValue(text, section, key);
}

const std::string& DefaultsPath(void* handle) { return *static_cast<std::string*>(handle); }

}  // namespace

bool ReadProfileText(const std::string& file, const std::string& section, const std::string& key, std::size_t maxLength,
                     std::string& value) {
    std::optional<std::string> found = FindIn(file, section, key);
    if (!found) return false;
    // Text that is too long is cut here, whereas AdminValues::ReadText refuses it. When nothing is
    // found, value keeps what the caller put there.
    value = found->substr(0, maxLength);
    return true;
}

bool WriteProfileText(const std::string& file, const std::string& section, const std::string& key,
                      const std::string& value) {
    // Rewritten in place, so that the file keeps its owner, mode and links;
    // a new one is for its owner only, as it may hold the password.
    Fd fd(::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, S_IRUSR | S_IWUSR));
    std::string text;
    if (!fd.ok() || !ReadAll(fd.get(), text)) return false;
    std::string changed = ini::SetValue(text, section, key, value);
    // Cuts the file after writing, or the old tail would remain: when 120 bytes become 100, the
    // last 20 have to go.
    return WriteAllAt(fd.get(), changed) && ::ftruncate(fd.get(), static_cast<off_t>(changed.size())) == 0;
}

AdminValues::~AdminValues() { Close(); }

// Picks the file for the source: an environment variable that is set and not empty wins over the
// fixed path. User policy has no fixed path, so it opens only through its variable. The file
// itself is not touched here, so success does not mean it exists.
bool AdminValues::Open(AdminSource source, const std::string&) {
    Close();
    const char* variable = "PELVAR_MACHINE_DEFAULTS";
    const char* fallback = kDefaultsFile;
    if (source == AdminSource::ComputerPolicy) {
        variable = "PELVAR_COMPUTER_POLICY";
        fallback = kComputerPolicyFile;
    } else if (source == AdminSource::UserPolicy) {
        variable = "PELVAR_USER_POLICY";
        fallback = nullptr;
    }
    const char* path = std::getenv(variable);
    if (path && *path) fallback = path;
    if (!fallback) return false;
    handle_ = new std::string(fallback);
    return true;
}

// May be called repeatedly: the handle is null afterwards, deleting null does nothing, and the
// readers then answer false.
void AdminValues::Close() {
    delete static_cast<std::string*>(handle_);
    handle_ = nullptr;
}

bool AdminValues::ReadNumber(const std::string& name, std::uint32_t& value) const {
    if (!handle_) return false;
    // The file is read again for each value, so an edit shows at the next call without reopening.
    std::optional<std::string> found = FindIn(DefaultsPath(handle_), kDefaultsSection, name);
    return found && ini::ParseNumber(*found, value);
}

bool AdminValues::ReadText(const std::string& name, std::size_t maxLength, std::string& value) const {
    if (!handle_) return false;
    std::optional<std::string> found = FindIn(DefaultsPath(handle_), kDefaultsSection, name);
    // A value over maxLength is refused whole, and value is left unchanged.
    if (!found || found->size() > maxLength) return false;
    value = *found;
    return true;
}

bool AdminValues::Has(const std::string& name) const {
    return handle_ && FindIn(DefaultsPath(handle_), kDefaultsSection, name).has_value();
}

bool ReadLogonUserName(std::string& name) {
    long hint = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf may answer -1 when there is no fixed limit; the buffer then starts at 16384 bytes.
    std::vector<char> buffer(hint > 0 ? static_cast<std::size_t>(hint) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    for (;;) {
        int rc = ::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found);
        // ERANGE means the entry did not fit. From 16384 the buffer doubles six times to 1048576
        // bytes; if that is still too small, the call gives up.
        if (rc == ERANGE && buffer.size() < (1u << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        // A missing entry is reported as rc 0 with found null, so both need checking.
        if (rc != 0 || !found || !found->pw_name) return false;
        name = found->pw_name;
        return true;
    }
}

// This build has no per-user protection: both calls fail and leave their output alone, in step
// with HasUserProtection.
bool ProtectForUser(const std::string&, std::string&) { return false; }

bool UnprotectForUser(const std::string&, std::string&) { return false; }

bool HasUserProtection() { return false; }

}  // namespace pelvar
