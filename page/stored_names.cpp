/*
 * Works out the spellings under which a file named in a record may be stored, and joins such a
 * name to a directory. The shown name first loses its hex escapes; the result is then encoded in
 * CP932 through a table that inverts cp932ToUtf8. The table is filled in the constructor and only
 * read afterwards, so one StoredNames can serve several threads.
 */
#include "page/stored_names.h"

#include <algorithm>
#include <map>
#include <string_view>
#include <utility>

#include "text/cp932.h"

namespace tormil {
namespace {

// On Windows a drive prefix alone counts as absolute, so C:job.txt gets no directory put before it
// although no slash follows the colon.
bool absoluteName(const std::string& name) {
#ifdef _WIN32
    return (!name.empty() && (name[0] == '/' || name[0] == '\\')) ||
           (name.size() > 1 && name[1] == ':');
#else
    return !name.empty() && name[0] == '/';
#endif
}

}  // namespace

std::string joinName(const std::string& directory, const std::string& name) {
    if (absoluteName(name) || directory.empty() || directory == ".") {
        return name;
    }
    const char last = directory.back();
    return last == '/' || last == '\\' ? directory + name : directory + "/" + name;
}

namespace {

int hexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

// A name as the console shows it, with its \xHH escapes undone.
std::string unescaped(const std::string& shown) {
    std::string name;
    for (std::size_t i = 0; i < shown.size(); ++i) {
        // An escape needs four characters; one cut short or with a bad digit is copied as it
        // stands. For \x83 the digits give 8 * 16 + 3 = 131, and i += 3 with the loop's own step
        // passes all four.
        if (shown[i] == '\\' && i + 3 < shown.size() && shown[i + 1] == 'x' &&
            hexDigit(shown[i + 2]) >= 0 && hexDigit(shown[i + 3]) >= 0) {
            name += static_cast<char>(hexDigit(shown[i + 2]) * 16 + hexDigit(shown[i + 3]));
            i += 3;
        } else {
            name += shown[i];
        }
    }
    return name;
}

}  // namespace

// UTF-8 back to the CP932 bytes that a Windows machine stores, for names
// that the record shows converted.
class StoredNames::Cp932Encoder {
  public:
    Cp932Encoder() {
        const auto add = [&](std::string bytes) {
            const std::string utf8 = cp932ToUtf8(bytes);
            // Bytes that convert to U+FFFD alone stand for no character, and a one-byte result is
            // ASCII, which encode() copies without the table.
            if (utf8 != "\xef\xbf\xbd" && utf8.size() > 1) {
                codes_.emplace(utf8, std::move(bytes));
            }
        };
        for (int b = 0x80; b <= 0xFF; ++b) {
            add(std::string(1, static_cast<char>(b)));
        }
        // The 60 lead bytes, 0x81 to 0x9F and 0xE0 to 0xFC, with 189 trail bytes each give 11340
        // pairs to try, in ascending order.
        for (int lead = 0x81; lead <= 0xFC; ++lead) {
            if (lead > 0x9F && lead < 0xE0) {
                continue;
            }
            for (int trail = 0x40; trail <= 0xFC; ++trail) {
                add(std::string{static_cast<char>(lead), static_cast<char>(trail)});
            }
        }
    }

    // False when some character has no CP932 code.
    bool encode(std::string_view utf8, std::string& out) const {
        // After a false return, out holds only the part before the failing character and must not
        // be used.
        out.clear();
        while (!utf8.empty()) {
            if (static_cast<unsigned char>(utf8[0]) < 0x80) {
                out += utf8[0];
                utf8.remove_prefix(1);
                continue;
            }
            const std::size_t length = utf8SequenceLength(utf8);
            if (length == 0) {
                return false;
            }
            const auto code = codes_.find(std::string(utf8.substr(0, length)));
            if (code == codes_.end()) {
                return false;
            }
            out += code->second;
            utf8.remove_prefix(length);
        }
        return true;
    }

  private:
    std::map<std::string, std::string> codes_;  // emplace keeps the first, the lowest code
};

StoredNames::StoredNames() : cp932_(std::make_unique<Cp932Encoder>()) {}
// Defined here because unique_ptr can delete the encoder only where its class is complete.
StoredNames::~StoredNames() = default;

std::vector<std::string> StoredNames::of(const std::string& shown) const {
    std::vector<std::string> names = {shown};
    const auto add = [&](std::string name) {
        if (std::find(names.begin(), names.end(), name) == names.end()) {
            names.push_back(std::move(name));
        }
    };
    const std::string bytes = unescaped(shown);
    add(bytes);
    std::string encoded;
    if (cp932_->encode(bytes, encoded)) {
        add(encoded);
    }
    return names;
}

}  // namespace tormil
