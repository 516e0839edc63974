#pragma once

#include <string_view>

namespace tormil {

// How the program's own texts are written to the console. Files always get
// CP932; a console gets UTF-8 only when it expects it.
enum class Encoding { cp932, utf8 };

// The console's encoding: on Windows, UTF-8 when the console output code page
// is 65001; elsewhere, UTF-8 when the codeset of the locale that the
// environment selects (setlocale(LC_CTYPE, "")) is UTF-8. A locale that is
// not installed, which setlocale refuses, is judged by its name instead
// (localeNameIsUtf8 of selectedLocaleName), since a terminal set to, say,
// en_US.UTF-8 expects UTF-8 whether or not that locale's data is installed.
// Everything else is CP932. The process locale is left as it was.
Encoding detectConsoleEncoding();

// The locale name that setlocale(LC_CTYPE, "") looks up: the value of the
// first of LC_ALL, LC_CTYPE and LANG that is set and not empty, or "" when
// none is. getenv is the environment's lookup (std::getenv).
std::string_view selectedLocaleName(const char* (*getenv)(const char* name));

// True when a locale name's codeset is UTF-8 or utf8, in any case. Of a name
// language_territory.codeset@modifier (en_US.UTF-8, ja_JP.utf8,
// de_DE.UTF-8@euro), the codeset is what lies between the first '.' and the
// '@'; a name without a '.' before its '@' is taken as a codeset alone
// (UTF-8).
bool localeNameIsUtf8(std::string_view name);

}  // namespace tormil
