#include "text/console_encoding.h"

#include <clocale>
#include <cstring>
#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <langinfo.h>
#endif

namespace tormil {

Encoding detectConsoleEncoding() {
#ifdef _WIN32
    return GetConsoleOutputCP() == 65001 ? Encoding::utf8 : Encoding::cp932;
#else
    const char* current = std::setlocale(LC_CTYPE, nullptr);
    const std::string saved = current ? current : "C";
    Encoding result = Encoding::cp932;
    if (std::setlocale(LC_CTYPE, "") != nullptr) {
        const char* codeset = nl_langinfo(CODESET);
        if (codeset && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0)) {
            result = Encoding::utf8;
        }
    }
    std::setlocale(LC_CTYPE, saved.c_str());
    return result;
#endif
}

}  // namespace tormil
