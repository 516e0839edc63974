#pragma once

#include <iterator>
#include <string>
#include <string_view>

namespace tormil {

// The page's style sheet and script, as page/assets/ holds them (UTF-8).
// Neither holds "</style" or "</script", so each may stand inside its
// element as it is.
std::string pageStyle();
std::string pageScript();

}  // namespace tormil
