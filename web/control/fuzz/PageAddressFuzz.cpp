// Fuzz target: the page address a host reports, as the control reads it. The address is kept
// as a prefix of what the host gave, at most 2047 bytes, never cut inside a UTF-8 character,
// and fits the block's field unchanged; its origin is empty or "scheme://host:port".

#include "harness/FuzzSeeds.h"

#include "PageSite.h"

#include "context/TvuiContext.h"

#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

using zel::fuzz::Seed;

Seed text(const char* value) { return Seed(value, value + std::strlen(value)); }

// An address longer than the block's field, with a two-byte character across the cut.
Seed overlong() {
    Seed seed = text("https://bank.example/");
    seed.resize(2046, 'p');
    for (int i = 0; i < 8; ++i) {
        seed.push_back(0xC3);
        seed.push_back(0xA9);
    }
    return seed;
}

std::vector<Seed> seeds() {
    return {text("https://bank.example/login"), text("http://BANK.example:8080/a?b#c"), text("not an address"),
            text("https://[::1]:443/"), text("https://www.bank.example/\xC3\xA9t\xC3\xA9"), text(""), overlong()};
}

void check(bool holds) {
    if (!holds) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zel::fuzz::writeSeedsIfAsked(&seeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view given(reinterpret_cast<const char*>(data), size);
    const ZEL::Tavolix::Pimblet::Page page = ZEL::Tavolix::Pimblet::pageOf(given);
    constexpr std::size_t kRoom = sizeof(ZEL::Tavolix::TvuiContext::pageUrl) - 1;
    check(page.url.size() <= kRoom);
    check(given.substr(0, page.url.size()) == page.url);
    if (page.url.size() < given.size()) {
        // Cut only for room, and where a character starts.
        check(given.size() > kRoom);
        check((static_cast<unsigned char>(given[page.url.size()]) & 0xC0u) != 0x80u || page.url.empty());
    }
    check(page.origin.empty() || (page.origin.find("://") != std::string::npos && page.origin.rfind(':') != std::string::npos));

    ZEL::Tavolix::TvuiContext block{};
    ZEL::Tavolix::writeContextText(block.pageUrl, page.url);
    if (page.url.find('\0') == std::string::npos) check(ZEL::Tavolix::contextText(block.pageUrl) == page.url);
    return 0;
}
