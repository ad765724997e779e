// A system library opened on first use rather than linked, so that a check
// which never needs it pays nothing for it at start-up (libcurl and OpenSSL
// with their dependencies cost some milliseconds and megabytes to load).
#pragma once

#include <string>

namespace pelvar {

class SystemLibrary {
public:
    // RTLD_NOW: every symbol resolved here, not later in the middle of a check.
    explicit SystemLibrary(const char* soname);
    // Kept loaded until the process ends: the libraries register exit handlers
    // of their own, which must still be there when they run.
    ~SystemLibrary() = default;
    SystemLibrary(const SystemLibrary&) = delete;
    SystemLibrary& operator=(const SystemLibrary&) = delete;

    bool loaded() const { return handle_ != nullptr; }

    // Sets fn to the entry point called name; false (and fn null) when there
    // is none. F is the function's own type, taken from its header.
    template <typename F>
    bool Bind(const char* name, F*& fn) const {
        fn = reinterpret_cast<F*>(Symbol(name));
        return fn != nullptr;
    }

private:
    void* Symbol(const char* name) const;

    void* handle_ = nullptr;
};

}  // namespace pelvar
