// Small pieces every fuzz target needs: a failed property aborts (so libFuzzer
// keeps the input), and a scratch folder for targets that go through files.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include <unistd.h>

namespace pelvar::fuzz {

inline void Check(bool ok) {
    if (!ok) std::abort();
}

// One folder per process, named by the first call and removed at exit.
// Memory-backed where there is one: each input is written and saved several
// times over, with real disk flushes. Never destroyed, so the exit handler
// that removes it can still read its name.
inline const std::string& ScratchFolder(const char* name) {
    static const std::string* folder = [name] {
        std::error_code error;
        const std::filesystem::path base =
            std::filesystem::is_directory("/dev/shm", error) ? "/dev/shm" : std::filesystem::temp_directory_path();
        const auto path = base / ("pelvar-fuzz-" + std::string(name) + "-" + std::to_string(getpid()));
        std::filesystem::create_directories(path);
        return new std::string(path.string());
    }();
    static const bool removedAtExit = std::atexit([] {
                                          std::error_code ignored;
                                          std::filesystem::remove_all(*folder, ignored);
                                      }) == 0;
    (void)removedAtExit;
    return *folder;
}

}  // namespace pelvar::fuzz
