// What the generated resources hold: each icon in 16 colours and in 32-bit
// colour at the sizes the shell asks for, the version block, and the two
// sounds copied beside the program.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "pelvar_version.h"
#include "resources/resource.h"

namespace {

#pragma pack(push, 2)
// Reads back the resources linked into the running test program and the two wave files in its
// folder, and checks what they hold. The icon test walks each group directory through packed
// structs laid over the resource bytes, then loads the icons through the system as well. The
// version test fetches the block into a buffer, and the string lookups point into that buffer. The
// sound test reads whole files and picks fields out of the wave header by byte offset.
struct GroupIconEntry {
    BYTE width;
    BYTE height;
    BYTE colours;
    BYTE reserved;
    WORD planes;
    WORD bitCount;
    DWORD bytes;
    WORD id;
};
struct GroupIconHeader {
    WORD reserved;
    WORD type;
    WORD count;
    // Declared with one element, but the resource holds count of them in a row. The 2-byte packing
    // keeps an entry at 14 bytes and the first at offset 6; default alignment would shift both.
    GroupIconEntry entries[1];
};
#pragma pack(pop)

TEST(ResourcesTest, EveryIconHas16ColourAndTrueColourImagesAtEachSize) {
    const int icons[] = {IDI_PELVAR,      IDI_NEWMAIL,        IDI_TRAY_IDLE,    IDI_TRAY_BLINK,
                         IDI_TRAY_FAILED, IDI_TRAY_SUSPENDED, IDI_TRAY_CHECKING};
    // Pairs of size and bits per pixel; 4 bits give 16 colours. The sets must be equal, so an
    // extra image fails as well as a missing one.
    const std::set<std::pair<int, int>> wanted = {{16, 4},  {32, 4},  {16, 32}, {20, 32},
                                                  {24, 32}, {32, 32}, {40, 32}, {48, 32}};
    HMODULE module = GetModuleHandleA(nullptr);
    for (int id : icons) {
        HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(id), MAKEINTRESOURCEA(14));  // RT_GROUP_ICON
        ASSERT_TRUE(found) << "icon " << id;
        const auto* group = static_cast<const GroupIconHeader*>(LockResource(LoadResource(module, found)));
        std::set<std::pair<int, int>> present;
        for (int i = 0; i < group->count; ++i) {
            const GroupIconEntry& e = group->entries[i];
            // A byte cannot hold 256, so the directory stores that width as 0.
            present.insert({e.width ? e.width : 256, e.bitCount});
        }
        EXPECT_EQ(present, wanted) << "icon " << id;
        for (int size : {16, 20, 24, 32, 40}) {
            HICON icon = static_cast<HICON>(LoadImageA(module, MAKEINTRESOURCEA(id), IMAGE_ICON, size, size, 0));
            ASSERT_TRUE(icon) << "icon " << id << " at " << size;
            ICONINFO info{};
            ASSERT_TRUE(GetIconInfo(icon, &info));
            BITMAP bm{};
            // A monochrome icon has no colour bitmap, so its mask is measured instead.
            GetObjectA(info.hbmColor ? info.hbmColor : info.hbmMask, sizeof bm, &bm);
            EXPECT_EQ(bm.bmWidth, size) << "icon " << id;
            // GetIconInfo creates these bitmaps for the caller, so they are deleted apart from the
            // icon.
            if (info.hbmColor) DeleteObject(info.hbmColor);
            DeleteObject(info.hbmMask);
            DestroyIcon(icon);
        }
    }
}

std::string VersionValue(const std::vector<char>& block, const char* name) {
    char* value = nullptr;
    UINT size = 0;
    const std::string path = std::string("\\StringFileInfo\\040904E4\\") + name;
    // A missing string comes back empty, so the caller's comparison fails instead of reading a
    // null pointer.
    if (!VerQueryValueA(block.data(), path.c_str(), reinterpret_cast<void**>(&value), &size) || !value) return {};
    return value;
}

TEST(ResourcesTest, VersionBlockNamesTheProjectsVersion) {
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeA(path, &ignored);
    ASSERT_GT(size, 0u);
    std::vector<char> block(size);
    ASSERT_TRUE(GetFileVersionInfoA(path, 0, size, block.data()));
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT fixedSize = 0;
    ASSERT_TRUE(VerQueryValueA(block.data(), "\\", reinterpret_cast<void**>(&fixed), &fixedSize));
    const WORD version[] = {PELVAR_VERSION_COMMAS};
    // MAKELONG takes the low word first: a version starting 1, 2 gives 0x00010002.
    EXPECT_EQ(fixed->dwFileVersionMS, MAKELONG(version[1], version[0]));
    EXPECT_EQ(fixed->dwProductVersionMS, MAKELONG(version[1], version[0]));
    EXPECT_EQ(VersionValue(block, "ProductName"), "Pelvar Lite for LANs");
    EXPECT_EQ(VersionValue(block, "ProductVersion"), PELVAR_VERSION);
    EXPECT_EQ(VersionValue(block, "CompanyName"), "Corvane Systems");
}

std::vector<unsigned char> ReadBeside(const char* name) {
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string file = path;
    file = file.substr(0, file.find_last_of("\\/") + 1) + name;
    std::ifstream in(file, std::ios::binary);
    // A file that cannot be opened gives an empty vector, which the caller's size check reports.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::uint32_t Le32(const std::vector<unsigned char>& b, size_t at) {
    // Lowest byte first: 44 AC 00 00 reads as 0xAC44, or 44100. The top byte is cast before its
    // shift because it could overflow a signed int. The caller ensures four bytes from at.
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

TEST(ResourcesTest, SoundsAreShortPcmWavesAndDiffer) {
    std::vector<unsigned char> sounds[2] = {ReadBeside("newmail.wav"), ReadBeside("alarm.wav")};
    for (const auto& wav : sounds) {
        // Also guards the fixed-offset reads below, which reach byte 31.
        ASSERT_GT(wav.size(), 44u) << "not copied beside the program";
        EXPECT_EQ(std::memcmp(wav.data(), "RIFF", 4), 0);
        EXPECT_EQ(std::memcmp(wav.data() + 8, "WAVEfmt ", 8), 0);
        EXPECT_EQ(wav[20] | wav[21] << 8, 1) << "not PCM";
        const std::uint32_t bytesPerSecond = Le32(wav, 28);
        ASSERT_GT(bytesPerSecond, 0u);
        // Takes everything after a 44-byte header as samples: 22094 bytes at 22050 a second last
        // 1.0 second.
        const double seconds = static_cast<double>(wav.size() - 44) / bytesPerSecond;
        EXPECT_GT(seconds, 0.2);
        EXPECT_LT(seconds, 2.0);
    }
    EXPECT_NE(sounds[0], sounds[1]);
}

}  // namespace
