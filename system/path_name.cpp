#include "system/path_name.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace tormil {

PathName splitPathName(const std::string& name) {
    std::size_t cut = std::string::npos;
    for (std::size_t i = 0; i < name.size(); ++i) {
#ifdef _WIN32
        if (IsDBCSLeadByte(static_cast<BYTE>(name[i])) && i + 1 < name.size()) {
            ++i;
            continue;
        }
        if (name[i] == '\\' || name[i] == '/' || (name[i] == ':' && i == 1)) {
            cut = i;
        }
#else
        if (name[i] == '/') {
            cut = i;
        }
#endif
    }
    PathName path;
    if (cut == std::string::npos) {
        path.directory.assign(1, '.');
        path.leaf = name;
        return path;
    }
    // The root keeps its separator: "/" is not "".
    path.directory = cut == 0 ? name.substr(0, 1) : name.substr(0, cut);
#ifdef _WIN32
    if (name[cut] == ':') {
        path.directory = name.substr(0, 2) + '.';  // "c:name" is in drive c's current directory
    } else if (cut == 2 && name[1] == ':') {
        path.directory = name.substr(0, 3);  // "c:\name" is in drive c's root, not "c:"
    }
#endif
    path.leaf = name.substr(cut + 1);
    return path;
}

}  // namespace tormil
