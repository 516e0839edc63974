// How the console's encoding is told from the environment when the locale it
// names is not installed: by the name's own codeset.
#include "text/console_encoding.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace tormil {
namespace {

TEST(ConsoleEncoding, LocaleNamesCodeset) {
    const struct {
        const char* name;
        bool utf8;
    } cases[] = {
        {"en_US.UTF-8", true},
        {"ja_JP.utf8", true},
        {"ja_JP.UTF8", true},
        {"de_DE.Utf-8", true},
        {"de_DE.UTF-8@euro", true},
        {"UTF-8", true},  // a codeset alone, as macOS sends it
        {"C.UTF-8", true},
        {"ja_JP.eucJP", false},
        {"ja_JP.SJIS", false},
        {"en_US.ISO-8859-1", false},
        {"en_US", false},
        {"C", false},
        {"POSIX", false},
        {"", false},
        {"en_US.", false},
        {"en_US.UTF-16", false},
        {"en_US.UTF-8x", false},
        {"en_US.xUTF-8", false},
        {"sr_RS@latin.UTF-8", false},  // the codeset comes before the modifier
        {"utf8@euro", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(localeNameIsUtf8(c.name), c.utf8) << c.name;
    }
}

// The variables are looked up as setlocale looks them up for LC_CTYPE: the
// first that is set and not empty wins, whatever the others say.
std::map<std::string, std::string> gEnvironment;

const char* fakeGetenv(const char* name) {
    const auto found = gEnvironment.find(name);
    return found == gEnvironment.end() ? nullptr : found->second.c_str();
}

TEST(ConsoleEncoding, SelectedLocaleIsTheFirstVariableSetAndNotEmpty) {
    const struct {
        std::map<std::string, std::string> environment;
        const char* selected;
    } cases[] = {
        {{}, ""},
        {{{"LANG", "ja_JP.UTF-8"}}, "ja_JP.UTF-8"},
        {{{"LC_CTYPE", "en_US.utf8"}, {"LANG", "C"}}, "en_US.utf8"},
        {{{"LC_ALL", "C"}, {"LC_CTYPE", "en_US.UTF-8"}, {"LANG", "ja_JP.UTF-8"}}, "C"},
        {{{"LC_ALL", ""}, {"LC_CTYPE", ""}, {"LANG", "ja_JP.utf8"}}, "ja_JP.utf8"},
        {{{"LC_ALL", ""}, {"LANG", ""}}, ""},
        // Other categories do not choose the character set.
        {{{"LC_MESSAGES", "ja_JP.UTF-8"}, {"LANG", "C"}}, "C"},
    };
    for (const auto& c : cases) {
        gEnvironment = c.environment;
        EXPECT_EQ(selectedLocaleName(fakeGetenv), c.selected);
    }
    gEnvironment.clear();
}

}  // namespace
}  // namespace tormil
