// TestServer in the Windows build, under Wine: the server is the native Linux
// binary, which Wine's CreateProcessA starts directly. Its process handle says
// nothing useful, so the server is told to stop through its stop file, and it
// has exited once its port file is gone.
#include <windows.h>

#include <cstdio>

#include "tests/support/test_server.h"
#include "tests/support/test_server_common.h"

namespace pelvar::test {

// Nothing to hold: for a unix program Wine's CreateProcessA gives no process
// handle, and leaves a stale value in hThread that must not be closed.
struct TestServer::Process {};

namespace {

using UnixNameFn = char*(CDECL*)(LPCWSTR);
using DosNameFn = WCHAR*(CDECL*)(LPCSTR);

// Wine's own exports of kernel32; absent on Windows.
template <typename Fn>
Fn WineFunction(const char* name) {
    HMODULE kernel = GetModuleHandleA("kernel32.dll");
    FARPROC p = kernel ? GetProcAddress(kernel, name) : nullptr;
    return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(p));
}

std::wstring Wide(const std::string& text) {
    const int n = MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, nullptr, 0);
    if (n <= 0) return {};
    std::wstring out(std::size_t(n), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, out.data(), n);
    out.resize(std::size_t(n - 1));
    return out;
}

std::string Narrow(const WCHAR* text) {
    const int n = WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 0) return {};
    std::string out(std::size_t(n), '\0');
    WideCharToMultiByte(CP_ACP, 0, text, -1, out.data(), n, nullptr, nullptr);
    out.resize(std::size_t(n - 1));
    return out;
}

// The Windows path of a unix path (Z:\... for most), or empty outside Wine.
std::string DosPath(const std::string& unix_path) {
    auto fn = WineFunction<DosNameFn>("wine_get_dos_file_name");
    if (!fn) return {};
    WCHAR* dos = fn(unix_path.c_str());
    if (!dos) return {};
    std::string out = Narrow(dos);
    HeapFree(GetProcessHeap(), 0, dos);
    return out;
}

std::string ServerBinary() {
    char env[1024];
    const DWORD n = GetEnvironmentVariableA("PELVAR_TEST_SERVER", env, sizeof env);
    if (n > 0 && n < sizeof env) return env;
    return std::string(PELVAR_SOURCE_DIR) + "/build/native/tools/pop3-test-server/pelvar-test-pop3d";
}

}  // namespace

std::string TestServer::ServerPath(const std::string& path) {
    auto fn = WineFunction<UnixNameFn>("wine_get_unix_file_name");
    if (!fn) return path;
    char* unix_path = fn(Wide(path).c_str());
    if (!unix_path) return path;
    std::string out = unix_path;
    HeapFree(GetProcessHeap(), 0, unix_path);
    return out;
}

TestServer::TestServer(const ServerConfig& config) {
    const std::string binary = ServerBinary();
    const std::string program = DosPath(binary);
    if (program.empty()) {
        std::fprintf(stderr, "TestServer: no Windows path for %s (not under Wine?)\n", binary.c_str());
        return;
    }
    std::string command = QuoteArgument(program);
    for (const auto& a : detail::ServerArgs(config, work_)) command += " " + QuoteArgument(a);

    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!CreateProcessA(program.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &info)) {
        std::fprintf(stderr, "TestServer: cannot start %s (error %lu)\n", program.c_str(),
                     static_cast<unsigned long>(GetLastError()));
        return;
    }
    if (info.hProcess) {  // a Windows program after all
        CloseHandle(info.hProcess);
        CloseHandle(info.hThread);
    }
    process_ = std::make_unique<Process>();
    for (int waited = 0; waited < 10000 && port_ == 0; waited += 10) {
        port_ = detail::ReadPort(work_);
        if (port_ == 0) detail::SleepMs(10);
    }
    if (port_ == 0) {
        std::fprintf(stderr, "TestServer: %s did not start listening\n", binary.c_str());
        Stop();
    }
}

TestServer::~TestServer() { Stop(); }

bool TestServer::WaitForExit(int timeout_ms) {
    if (!process_) return true;
    for (int waited = 0;; waited += 10) {
        if (!FileExists(detail::PortFile(work_))) return true;
        if (waited >= timeout_ms) return false;
        detail::SleepMs(10);
    }
}

void TestServer::Stop() {
    if (!process_) return;
    WriteFile(detail::StopFile(work_), "stop\n");
    WaitForExit(5000);
    process_.reset();
}

}  // namespace pelvar::test
