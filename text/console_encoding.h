#pragma once

namespace tormil {

// How the program's own texts are written to the console. Files always get
// CP932; a console gets UTF-8 only when it expects it.
enum class Encoding { cp932, utf8 };

// The console's encoding: on Windows, UTF-8 when the console output code page
// is 65001; elsewhere, UTF-8 when the codeset of the locale that the
// environment selects (setlocale(LC_CTYPE, "")) is UTF-8. Everything else is
// CP932. The process locale is left as it was.
Encoding detectConsoleEncoding();

}  // namespace tormil
