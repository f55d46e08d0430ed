#pragma once

// What the control knows of the page that scripts it: its address as the host reports it at
// the moment of each call, the origin (scheme, host, port) that keeps one page's answers from
// another's, and whether the page's site may use the control at all.

#include <string>
#include <string_view>

namespace ZEL::Tavolix::Pimblet {

struct Page {
    std::string url;     // as the block holds it: at most 2047 bytes
    std::string origin;  // "scheme://host:port" in lower case; empty when the address has none
};

// The page as the address reads.
[[nodiscard]] Page pageOf(std::string_view address);

// The site lock: the page's domain is among the control's allowed sites, which the engine
// keeps in step with the tokens' site attributes, or "*" (a token without sites) is.
[[nodiscard]] bool isPageAllowed(const Page& page);

}  // namespace ZEL::Tavolix::Pimblet
