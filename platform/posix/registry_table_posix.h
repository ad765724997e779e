// The POSIX build's registry: an in-process table of keys and text values that
// tests fill, read through platform/registry.h as the Windows registry would
// be. Key paths and value names compare without letter case; sub-keys are
// enumerated in that order.
#pragma once

#include <string>

#include "platform/registry.h"

namespace pelvar::posix {

// Makes the key and every key above it exist.
void AddRegistryKey(RegistryRoot root, const std::string& path);
// Sets a text value ("" is the unnamed value), making the key.
void SetRegistryText(RegistryRoot root, const std::string& path, const std::string& name, const std::string& value);
// Forgets every key.
void ClearRegistry();

}  // namespace pelvar::posix
