// The registry seam on POSIX: the in-process table of registry_table_posix.h.
#include "base/ascii_case.h"
#include "platform/registry.h"

#include <map>
#include <string>
#include <utility>

#include "base/text_bound.h"
#include "platform/posix/registry_table_posix.h"

namespace pelvar {

namespace {

// Orders text by lower-cased bytes taken as unsigned, so bytes above 0x7F sort after ASCII. When
// one text begins the other, the shorter comes first: "Run" and "RUNONCE" agree for three letters,
// then 3 < 7 decides.
struct CaseLess {
    bool operator()(const std::string& a, const std::string& b) const {
        std::size_t n = a.size() < b.size() ? a.size() : b.size();
        for (std::size_t i = 0; i < n; ++i) {
            char x = AsciiLower(a[i]), y = AsciiLower(b[i]);
            if (x != y) return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
        }
        return a.size() < b.size();
    }
};

// Equal means that neither sorts before the other, the same test the maps use for their keys.
bool SameText(const std::string& a, const std::string& b) { return !CaseLess{}(a, b) && !CaseLess{}(b, a); }

struct Key {
    std::map<std::string, std::string, CaseLess> values;
};

// Full paths: "HKLM" or "HKCU", then "\" and the key's path.
std::map<std::string, Key, CaseLess>& Table() {
    static std::map<std::string, Key, CaseLess> table;
    return table;
}

// Drops trailing backslashes, so "Software\" and "Software" name one key; an empty path gives the
// bare root.
std::string FullPath(RegistryRoot root, std::string path) {
    while (!path.empty() && path.back() == '\\') path.pop_back();
    std::string full = root == RegistryRoot::LocalMachine ? "HKLM" : "HKCU";
    if (!path.empty()) full += "\\" + path;
    return full;
}

// An exact comparison is enough, as FullPath writes the roots in capitals.
bool IsRoot(const std::string& full) { return full == "HKLM" || full == "HKCU"; }

struct OpenKey {
    std::string full;
};

}  // namespace

RegistryKey::RegistryKey(RegistryRoot root, const char* path, KeyAccess) {
    std::string full = FullPath(root, path ? path : "");
    // The roots open even when the table is empty, because AddRegistryKey stores no row for them.
    if (IsRoot(full) || Table().count(full)) handle_ = new OpenKey{full};
}

RegistryKey::~RegistryKey() { delete static_cast<OpenKey*>(handle_); }

bool RegistryKey::ReadText(const char* name, std::size_t bufferSize, std::string& value) const {
    value.clear();
    if (!handle_) return false;
    // The handle holds a path, not a pointer into the table, so a key cleared after opening is
    // simply not found.
    auto key = Table().find(static_cast<OpenKey*>(handle_)->full);
    if (key == Table().end()) return false;
    auto found = key->second.values.find(name ? name : "");
    if (found == key->second.values.end()) return false;
    // One more for the closing zero: a value of 5 characters needs a bufferSize of 6.
    if (found->second.size() + 1 > bufferSize) return false;
    value = found->second.substr(0, found->second.find('\0'));
    return true;
}

bool RegistryKey::SubkeyName(unsigned index, std::string& name) const {
    name.clear();
    if (!handle_) return false;
    const std::string prefix = static_cast<OpenKey*>(handle_)->full + "\\";
    unsigned at = 0;
    for (const auto& [full, key] : Table()) {
        // The prefix ends in a backslash, which keeps "HKLM\Software2" from passing as a sub-key
        // of "HKLM\Software".
        if (full.size() <= prefix.size() || !SameText(full.substr(0, prefix.size()), prefix)) continue;
        std::string rest = full.substr(prefix.size());
        // Deeper keys are passed over without being counted: under HKLM, "A\B" is skipped while
        // "A" takes an index.
        if (rest.find('\\') != std::string::npos) continue;
        if (at++ == index) {
            // RegEnumKeyA's 260-byte buffer
            if (rest.size() > kMaxTextLength) return false;
            name = rest;
            return true;
        }
    }
    return false;
}

namespace posix {

void AddRegistryKey(RegistryRoot root, const std::string& path) {
    std::string full = FullPath(root, path);
    // Walks upward: "HKCU\A\B" is added, then "HKCU\A", and the loop ends at "HKCU". A path that
    // is not a root holds a backslash, so rfind finds one. Existing rows keep their values.
    while (!IsRoot(full)) {
        Table()[full];
        full.erase(full.rfind('\\'));
    }
}

void SetRegistryText(RegistryRoot root, const std::string& path, const std::string& name, const std::string& value) {
    AddRegistryKey(root, path);
    Table()[FullPath(root, path)].values[name] = value;
}

void ClearRegistry() { Table().clear(); }

}  // namespace posix

}  // namespace pelvar
