// Reading the Windows registry: other programs' entries and machine-wide
// defaults. The program never writes it.
//
// POSIX has no registry; there the keys come from an in-process table that
// tests fill (platform/posix/registry_table_posix.h).
#pragma once

#include <cstddef>
#include <string>

namespace pelvar {

enum class RegistryRoot { LocalMachine, CurrentUser };

// How a key is opened: RegOpenKeyExA with KEY_READ, or RegOpenKeyA (the
// access the caller is allowed).
enum class KeyAccess { Read, Allowed };

// One open key; closed when the object goes.
class RegistryKey {
public:
    RegistryKey(RegistryRoot root, const char* path, KeyAccess access = KeyAccess::Read);
    ~RegistryKey();
    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;

    bool IsOpen() const { return handle_ != nullptr; }

    // Reads a text value ("" is the key's unnamed value) as RegQueryValueExA
    // does into a buffer of bufferSize bytes: fails when the value is missing,
    // is not text, or needs more than bufferSize bytes with its terminator.
    // On success value holds the text up to its first zero byte.
    bool ReadText(const char* name, std::size_t bufferSize, std::string& value) const;

    // The name of the sub-key at index (RegEnumKeyA into 260 bytes); false
    // past the last one.
    bool SubkeyName(unsigned index, std::string& name) const;

private:
    void* handle_ = nullptr;
};

}  // namespace pelvar
