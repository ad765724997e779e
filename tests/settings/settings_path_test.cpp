/*
 * Checks how the command line chooses the settings file and how the user name gets its fallback. A
 * command line with ".ini" in it, in small letters, is taken whole as the path if it has at most
 * 259 characters; otherwise a name for the user in the current folder is built.
 */
#include "settings/settings_path.h"

#include <gtest/gtest.h>

namespace pelvar {
namespace {

#ifdef _WIN32
const std::string kHere = ".\\";
#else
const std::string kHere = "./";
#endif

TEST(SettingsFileFromCommandLine, IniAnywhereNamesTheWholePath) {
    const std::string longName(260, 'n');
    // 255 + 4 gives 259 characters, the longest path taken; one more letter makes 260.
    const std::string fits = std::string(255, 'f') + ".ini";
    const std::string tooLong = std::string(256, 'f') + ".ini";
    const struct {
        std::string commandLine, user, path;
    } cases[] = {
        {"\"C:\\My Settings\\pelvar.ini\" /quiet now", "alice", "\"C:\\My Settings\\pelvar.ini\" /quiet now"},
        {"pelvar.ini", "alice", "pelvar.ini"},
        {"old.ini.bak", "alice", "old.ini.bak"},
        {fits, "alice", fits},
        {"", "alice", kHere + "PelvarLL_alice.ini"},
        {"PELVAR.INI", "alice", kHere + "PelvarLL_alice.ini"},
        {"settings.Ini /x", "alice", kHere + "PelvarLL_alice.ini"},
        {"", "", kHere + "PelvarLL_default.ini"},
        {"", longName, kHere + "PelvarLL_default.ini"},
        // Longer than a path may be: the per-user file, not a cut-down name.
        {tooLong, "alice", kHere + "PelvarLL_alice.ini"},
    };
    for (const auto& c : cases) EXPECT_EQ(SettingsFileFromCommandLine(c.commandLine, c.user), c.path) << c.commandLine;

    const std::string user(256, 'u');
    const std::string path = SettingsFileFromCommandLine("", user);
    // Folder, prefix, user and ending would be 2 + 9 + 256 + 4 = 271 characters, but 259 come
    // back.
    EXPECT_EQ(path.size(), 259u);
    EXPECT_EQ(path.rfind(kHere + "PelvarLL_uuu", 0), 0u);
}

TEST(UserNameOrDefault, DefaultWhenTheNameCannotBeHad) {
    EXPECT_EQ(UserNameOrDefault("alice"), "alice");
    EXPECT_EQ(UserNameOrDefault(""), "default");
    // The same limit for the name alone: 259 characters pass unchanged, and 260 are replaced, not
    // cut.
    EXPECT_EQ(UserNameOrDefault(std::string(259, 'a')), std::string(259, 'a'));
    EXPECT_EQ(UserNameOrDefault(std::string(260, 'a')), "default");
}

}  // namespace
}  // namespace pelvar
