#include "osservice/TlsPlaintextCleansing.h"

#include <ZelLogger/ZelLogger.h>

#include <curl/curl.h>
#include <dlfcn.h>

#include <memory>
#include <string_view>

namespace ZEL::Tavolix::OSService {
namespace {

constexpr const char* kLogCategory = "Software Token Library";

// SSL_OP_CLEANSE_PLAINTEXT: bit 1 of the options in OpenSSL 3's ssl.h.
constexpr std::uint64_t kOpenSslCleansePlaintext = std::uint64_t{1} << 1;

// How libcurl names OpenSSL 3 ("OpenSSL/3.0.19"), and the symbol version OpenSSL 3's libssl
// gives its option functions: a libssl of another major version, or another library that
// happens to define a function of the name, has none of that version.
constexpr std::string_view kOpenSsl3Name = "OpenSSL/3.";
constexpr const char* kOpenSsl3SymbolVersion = "OPENSSL_3.0.0";
constexpr const char* kSetOptionsName = "SSL_CTX_set_options";
constexpr const char* kGetOptionsName = "SSL_CTX_get_options";

using SetOptionsFunction = std::uint64_t (*)(void* context, std::uint64_t options);
using GetOptionsFunction = std::uint64_t (*)(const void* context);

struct LibraryClose {
    void operator()(void* handle) const { static_cast<void>(dlclose(handle)); }
};

// After libcurl is set up, curl_global_sslset no longer chooses: it answers whether the
// back-end named is the one in use. libcurl names a few libraries by OpenSSL's back-end
// number, so the version text is what tells OpenSSL 3 itself; it is given only once the
// number is confirmed.
std::string curlsTlsLibrary() {
    if (curl_global_sslset(CURLSSLBACKEND_OPENSSL, nullptr, nullptr) != CURLSSLSET_OK) return {};
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    if (info == nullptr || info->ssl_version == nullptr) return {};
    return info->ssl_version;
}

// A function of OpenSSL 3's version, searched two ways. From libcurl's own handle the search
// covers libcurl and the libraries the loader gave it, its libssl among them; from this code
// it covers the scope libcurl's references were bound in (the process's global libraries, then
// the group this code and libcurl were loaded with). With one OpenSSL 3 in the process both
// find the same function. Two copies (a second libssl loaded from another path, or one built
// into another library) may answer differently, and then which one made libcurl's contexts
// cannot be told: nothing is found.
void* openSsl3Function(void* curlsLibrary, const char* name) {
    void* const own = dlvsym(curlsLibrary, name, kOpenSsl3SymbolVersion);
    void* const inScope = dlvsym(RTLD_DEFAULT, name, kOpenSsl3SymbolVersion);
    if (own == nullptr || (inScope != nullptr && inScope != own)) return nullptr;
    return own;
}

bool sameLibrary(void* first, void* second) {
    Dl_info firstIn{};
    Dl_info secondIn{};
    return dladdr(first, &firstIn) != 0 && dladdr(second, &secondIn) != 0 && firstIn.dli_fbase != nullptr &&
           firstIn.dli_fbase == secondIn.dli_fbase;
}

std::optional<OpenSslOptionCalls> findInCurlsTlsLibrary() {
    // libcurl's version data lies in libcurl itself, so the object holding it is libcurl,
    // however it was loaded; the address of one of its functions could be a stub in the
    // program instead.
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    Dl_info curl{};
    if (info == nullptr || dladdr(info, &curl) == 0 || curl.dli_fname == nullptr) return std::nullopt;
    const std::unique_ptr<void, LibraryClose> library(dlopen(curl.dli_fname, RTLD_NOLOAD | RTLD_NOW));
    if (!library) return std::nullopt;
    void* const set = openSsl3Function(library.get(), kSetOptionsName);
    void* const get = openSsl3Function(library.get(), kGetOptionsName);
    if (set == nullptr || get == nullptr || !sameLibrary(set, get)) return std::nullopt;
    // libcurl holds its libssl for as long as the process holds libcurl, which it links.
    OpenSslOptionCalls calls;
    calls.setOptions = [function = reinterpret_cast<SetOptionsFunction>(set)](void* context, std::uint64_t options) {
        return function(context, options);
    };
    calls.getOptions = [function = reinterpret_cast<GetOptionsFunction>(get)](const void* context) {
        return function(context);
    };
    return calls;
}

}  // namespace

// What libcurl runs on and where its functions lie does not change while the process runs:
// each is found once.
TlsPlaintextCleansing systemTlsPlaintextCleansing() {
    TlsPlaintextCleansing system;
    system.tlsLibrary = [] {
        static const std::string library = curlsTlsLibrary();
        return library;
    };
    system.findOptionCalls = [] {
        static const std::optional<OpenSslOptionCalls> calls = findInCurlsTlsLibrary();
        return calls;
    };
    return system;
}

std::optional<OpenSslOptionCalls> confirmedOptionCalls(const TlsPlaintextCleansing& cleansing) {
    const std::string library = cleansing.tlsLibrary ? cleansing.tlsLibrary() : std::string();
    if (!library.starts_with(kOpenSsl3Name)) {
        ZelLogger::Logger::logError(std::string(kLogCategory),
                                    "libcurl runs on " +
                                        (library.empty() ? std::string("a TLS library other than OpenSSL") : library) +
                                        ", not on OpenSSL 3, the one TLS library known here to wipe what it deciphers: "
                                        "no exchange is made");
        return std::nullopt;
    }
    std::optional<OpenSslOptionCalls> calls = cleansing.findOptionCalls ? cleansing.findOptionCalls() : std::nullopt;
    if (!calls || !calls->setOptions || !calls->getOptions) {
        ZelLogger::Logger::logError(std::string(kLogCategory),
                                    std::string(kSetOptionsName) + " and " + kGetOptionsName + " of version " +
                                        kOpenSsl3SymbolVersion +
                                        " were not found, each in one copy, in the TLS library libcurl uses: "
                                        "no exchange is made");
        return std::nullopt;
    }
    return calls;
}

bool turnOnPlaintextCleansing(const OpenSslOptionCalls& calls, void* context) {
    if (context != nullptr) {
        // SSL_CTX_set_options answers the options with the new ones or'ed in, whatever the
        // context kept: its answer proves nothing. The context's own options, read back, do.
        calls.setOptions(context, kOpenSslCleansePlaintext);
        if ((calls.getOptions(context) & kOpenSslCleansePlaintext) != 0) return true;
    }
    ZelLogger::Logger::logError(std::string(kLogCategory),
                                "The TLS context did not keep the option to wipe what it deciphers: the exchange is "
                                "stopped");
    return false;
}

}  // namespace ZEL::Tavolix::OSService
