/*
 * Chooses between UTF-8 and CP932 for console text, with CP932 as the answer whenever nothing
 * points to UTF-8. On Windows the output code page decides. Elsewhere the C library reports the
 * codeset of the environment's locale, and only when it refuses that locale is the locale's name
 * looked up and parsed instead.
 */
#include "text/console_encoding.h"

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <langinfo.h>
#endif

namespace tormil {
namespace {

// Folds ASCII letters only, so the result does not depend on the process locale.
char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(b[i])) {
            return false;
        }
    }
    return true;
}

#ifndef _WIN32
const char* environmentValue(const char* name) {
    return std::getenv(name);
}
#endif

}  // namespace

std::string_view selectedLocaleName(const char* (*getenv)(const char* name)) {
    for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = getenv(variable);
        if (value != nullptr && *value != '\0') {
            // The view refers to the string that getenv returned and holds only as long as that
            // string does.
            return value;
        }
    }
    return {};
}

bool localeNameIsUtf8(std::string_view name) {
    // A name without a territory may be a codeset alone, as the LC_CTYPE
    // of "UTF-8" that macOS sends over ssh.
    const std::string_view unmodified = name.substr(0, name.find('@'));
    const std::size_t dot = unmodified.find('.');
    // "de_DE.UTF-8@euro" is first cut to "de_DE.UTF-8", which leaves "UTF-8"; "C" has no dot and
    // is compared whole.
    const std::string_view codeset =
        dot == std::string_view::npos ? unmodified : unmodified.substr(dot + 1);
    return equalsIgnoringCase(codeset, "utf-8") || equalsIgnoringCase(codeset, "utf8");
}

Encoding detectConsoleEncoding() {
#ifdef _WIN32
    return GetConsoleOutputCP() == 65001 ? Encoding::utf8 : Encoding::cp932;
#else
    const char* current = std::setlocale(LC_CTYPE, nullptr);
    // Copied because a later setlocale call may overwrite the string it returned.
    const std::string saved = current ? current : "C";
    Encoding result = Encoding::cp932;
    if (std::setlocale(LC_CTYPE, "") != nullptr) {
        // nl_langinfo describes the current locale, so it must be asked before the saved one is
        // restored.
        const char* codeset = nl_langinfo(CODESET);
        if (codeset && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0)) {
            result = Encoding::utf8;
        }
    } else if (localeNameIsUtf8(selectedLocaleName(environmentValue))) {
        result = Encoding::utf8;
    }
    std::setlocale(LC_CTYPE, saved.c_str());
    return result;
#endif
}

}  // namespace tormil
