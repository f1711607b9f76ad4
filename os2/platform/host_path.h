#pragma once
/// OS/2 path text to a host path: "\" becomes "/", and a leading drive "X:" is dropped (the host
/// has one drive, C:, rooted at "/"): C:\FAX\IN is /FAX/IN, C:FAX is FAX, C: alone is ".".

#include <string>
#include <string_view>

namespace os2 {

[[nodiscard]] std::string host_path(std::string_view os2_path);

}  // namespace os2
