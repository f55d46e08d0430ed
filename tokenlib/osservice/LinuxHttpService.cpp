#include "osservice/LinuxHttpService.h"

#include "osservice/HttpHeaderLines.h"
#include "osservice/HttpUrl.h"

#include <ZEL/Scoped.h>
#include <ZelLogger/ZelLogger.h>

#include <curl/curl.h>
#include <malloc.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

namespace {

// Header lines carry secrets: each is wiped before the list goes.
void freeWipedHeaderLines(curl_slist* lines) {
    for (curl_slist* entry = lines; entry != nullptr; entry = entry->next) {
        if (entry->data != nullptr) ZEL::secureWipe(entry->data, std::strlen(entry->data));
    }
    curl_slist_free_all(lines);
}

}  // namespace

ZEL_DELETER(CURLU, curl_url_cleanup);
ZEL_DELETER(curl_slist, freeWipedHeaderLines);

namespace ZEL::Tavolix::OSService {
namespace {

// OpenSSL's verification results that mean the chain ends at an authority nobody here
// trusts (as opposed to an expired, revoked or otherwise broken certificate).
constexpr long kVerifyUnableToGetIssuerCert = 2;
constexpr long kVerifyDepthZeroSelfSigned = 18;
constexpr long kVerifySelfSignedInChain = 19;
constexpr long kVerifyUnableToGetIssuerLocally = 20;
constexpr long kVerifyUnableToVerifyLeaf = 21;

constexpr long kVerifyHostByName = 2;  // CURLOPT_SSL_VERIFYHOST: the name must match

bool isUnknownAuthority(long verifyResult) {
    switch (verifyResult) {
    case kVerifyUnableToGetIssuerCert:
    case kVerifyDepthZeroSelfSigned:
    case kVerifySelfSignedInChain:
    case kVerifyUnableToGetIssuerLocally:
    case kVerifyUnableToVerifyLeaf:
        return true;
    default:
        return false;
    }
}

// libcurl's own buffers hold what travels (the request with its header lines, the response):
// every block it gives back is wiped first, so no activation code or authentication text is
// left in freed memory.
void wipingFree(void* block) {
    if (block == nullptr) return;
    ZEL::secureWipe(block, malloc_usable_size(block));
    std::free(block);
}

void* wipingRealloc(void* block, std::size_t size) {
    if (block == nullptr) return std::malloc(size);
    if (size == 0) {
        wipingFree(block);
        return nullptr;
    }
    void* grown = std::malloc(size);
    if (grown == nullptr) return nullptr;
    std::memcpy(grown, block, std::min(size, malloc_usable_size(block)));
    wipingFree(block);
    return grown;
}

char* wipingStrdup(const char* text) {
    const std::size_t size = std::strlen(text) + 1;
    auto* copy = static_cast<char*>(std::malloc(size));
    if (copy != nullptr) std::memcpy(copy, text, size);
    return copy;
}

void initCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] {
        curl_global_init_mem(CURL_GLOBAL_DEFAULT, &std::malloc, &wipingFree, &wipingRealloc, &wipingStrdup,
                             &std::calloc);
    });
}

constexpr const char* kLogCategory = "Software Token Library";

// The cleansing of what TLS deciphers (see TlsPlaintextCleansing.h) is set on each TLS context
// libcurl makes, for the server or for a proxy alike. A context that does not keep it stops the
// handshake, before anything is sent or received. Nothing may leave a libcurl callback.
CURLcode wipeReceivedPlaintext(CURL*, void* context, void* optionCalls) {
    try {
        const auto* calls = static_cast<const OpenSslOptionCalls*>(optionCalls);
        if (calls != nullptr && turnOnPlaintextCleansing(*calls, context)) return CURLE_OK;
    } catch (...) {}
    return CURLE_SSL_CONNECT_ERROR;
}

// Text that libcurl allocated, and easy handles (which libcurl declares as void, so they
// cannot have a deleter line of their own), given back to it.
struct CurlTextFree {
    void operator()(char* p) const { curl_free(p); }
};
struct CurlEasyFree {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
using CurlText = std::unique_ptr<char, CurlTextFree>;

std::string urlPart(CURLU* url, CURLUPart part) {
    char* raw = nullptr;
    if (curl_url_get(url, part, &raw, 0) != CURLUE_OK || raw == nullptr) return {};
    CurlText text(raw);
    return text.get();
}

// Rebuilds the URL from its split parts and lets libcurl read it back. A host part that
// libcurl reads differently (user names, fragments, stray characters) is refused, so the
// exchange reaches exactly the host the split found.
std::string checkedRequestUrl(const HttpUrl& parts) {
    if (parts.host.empty() || parts.port < 1 || parts.port > kHighestPort) return {};
    std::string text = (parts.secure ? "https://" : "http://") + parts.host + ':' + std::to_string(parts.port) +
                       (parts.path.empty() ? std::string("/") : parts.path);
    ZEL::UniquePtr<CURLU> url(curl_url());
    if (!url || curl_url_set(url.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return {};
    if (!equalIgnoringCase(urlPart(url.get(), CURLUPART_HOST), parts.host)) return {};
    if (urlPart(url.get(), CURLUPART_PORT) != std::to_string(parts.port)) return {};
    if (!urlPart(url.get(), CURLUPART_USER).empty()) return {};
    return urlPart(url.get(), CURLUPART_URL);
}

// libcurl's progress call: a non-zero answer ends the transfer.
int abandonWhenAsked(void* abandoned, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto& asked = *static_cast<const std::function<bool()>*>(abandoned);
    try {
        return asked() ? 1 : 0;
    } catch (...) {
        return 1;  // nothing may leave a libcurl callback
    }
}

// Sets the options every request of this service shares. An exchange with this machine's
// loopback interface never goes through a proxy, whatever the environment names: a plain one
// would hand the activation code to the proxy in the clear. Others use a proxy only as
// libcurl's documented environment settings say.
// Every exchange has its TLS contexts cleansed, a plain one too: a proxy named by the environment
// may still be reached over TLS.
bool setCommonOptions(CURL* c, const std::string& url, const std::string& host, const HttpTransportSettings& settings,
                      const std::optional<OpenSslOptionCalls>& optionCalls) {
    if (!optionCalls) return false;
    bool ok = true;
    ok &= curl_easy_setopt(c, CURLOPT_URL, url.c_str()) == CURLE_OK;
    if (isLoopbackHost(host)) ok &= curl_easy_setopt(c, CURLOPT_PROXY, "") == CURLE_OK;
    ok &= curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK;
    ok &= curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L) == CURLE_OK;
    ok &= curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK;
    ok &= curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, kVerifyHostByName) == CURLE_OK;
    // No cached connection or TLS session is ever reused: each exchange is checked afresh.
    ok &= curl_easy_setopt(c, CURLOPT_FRESH_CONNECT, 1L) == CURLE_OK;
    ok &= curl_easy_setopt(c, CURLOPT_FORBID_REUSE, 1L) == CURLE_OK;
    ok &= curl_easy_setopt(c, CURLOPT_SSL_SESSIONID_CACHE, 0L) == CURLE_OK;
    ok &= curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L) == CURLE_OK;
    ok &= curl_easy_setopt(c, CURLOPT_SSL_CTX_FUNCTION, &wipeReceivedPlaintext) == CURLE_OK;
    // libcurl hands the data back as given, to a callback that only reads it.
    ok &= curl_easy_setopt(c, CURLOPT_SSL_CTX_DATA, const_cast<OpenSslOptionCalls*>(&*optionCalls)) == CURLE_OK;
    ok &=
        curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(settings.connectTimeout.count())) == CURLE_OK;
    ok &= curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(settings.exchangeTimeout.count())) == CURLE_OK;
    if (settings.abandoned) {
        ok &= curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &abandonWhenAsked) == CURLE_OK;
        ok &= curl_easy_setopt(c, CURLOPT_XFERINFODATA, &settings.abandoned) == CURLE_OK;
        ok &= curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L) == CURLE_OK;
    }
    return ok;
}

bool trustAuthorities(CURL* c, const HttpTransportSettings& settings) {
    if (!settings.caBundle.empty()) {
        curl_blob blob{const_cast<char*>(settings.caBundle.data()), settings.caBundle.size(), CURL_BLOB_COPY};
        return curl_easy_setopt(c, CURLOPT_CAINFO_BLOB, &blob) == CURLE_OK;
    }
    if (settings.caFile.empty()) return true;
    return curl_easy_setopt(c, CURLOPT_CAINFO, settings.caFile.c_str()) == CURLE_OK;
}

// Trusts the one accepted certificate and nothing else (libcurl accepts a trusted leaf as
// the end of its chain); the host name is still checked against it.
bool trustOnly(CURL* c, const std::string& pem) {
    curl_blob blob{const_cast<char*>(pem.data()), pem.size(), CURL_BLOB_COPY};
    bool ok = curl_easy_setopt(c, CURLOPT_CAINFO, nullptr) == CURLE_OK;
    ok &= curl_easy_setopt(c, CURLOPT_CAPATH, nullptr) == CURLE_OK;
    ok &= curl_easy_setopt(c, CURLOPT_CAINFO_BLOB, &blob) == CURLE_OK;
    return ok;
}

std::string certInfoField(const curl_slist* fields, std::string_view name) {
    for (; fields != nullptr; fields = fields->next) {
        const std::string_view line = fields->data;
        if (line.size() > name.size() && line.starts_with(name) && line[name.size()] == ':')
            return std::string(line.substr(name.size() + 1));
    }
    return {};
}

std::size_t discard(char*, std::size_t size, std::size_t count, void*) { return size * count; }

constexpr std::string_view kContentLength = "Content-Length";

// libcurl drops its own header of a name given with no value; a line ending in ';' instead
// sends the field with an empty value, as the caller asked.
ZEL::SecretString sentHeaderLine(std::string_view line) {
    const std::size_t colon = line.find(':');
    if (line.find_first_not_of(" \t", colon + 1) != std::string_view::npos) return ZEL::SecretString(line);
    ZEL::SecretString named(line.substr(0, colon));
    named.push_back(';');
    return named;
}

}  // namespace

Linux_HttpService::Linux_HttpService(std::string url, HttpTransportSettings settings, TlsPlaintextCleansing cleansing)
    : m_url(std::move(url)), m_settings(std::move(settings)), m_cleansing(std::move(cleansing)) {
    initCurlOnce();
}

Linux_HttpService::~Linux_HttpService() { close(); }

int Linux_HttpService::open() {
    close();
    const HttpUrl parts = splitHttpUrl(m_url);
    m_requestUrl = checkedRequestUrl(parts);
    if (m_requestUrl.empty()) return 1;
    m_optionCalls = confirmedOptionCalls(m_cleansing);
    if (!m_optionCalls) return 1;
    m_host = parts.host;
    m_request = curl_easy_init();
    if (m_request == nullptr || !configureRequest()) {
        close();
        return 1;
    }
    return 0;
}

// Every send starts from a handle set up afresh, so that what one send trusted (an accepted
// certificate) never carries over into a send made under another mode.
bool Linux_HttpService::configureRequest() {
    curl_easy_reset(m_request);
    bool ok = setCommonOptions(m_request, m_requestUrl, m_host, m_settings, m_optionCalls);
    ok &= curl_easy_setopt(m_request, CURLOPT_POST, 1L) == CURLE_OK;
    ok &= curl_easy_setopt(m_request, CURLOPT_USERAGENT, kHttpAgent) == CURLE_OK;
    ok &= curl_easy_setopt(m_request, CURLOPT_WRITEFUNCTION, &Linux_HttpService::onResponseData) == CURLE_OK;
    ok &= curl_easy_setopt(m_request, CURLOPT_WRITEDATA, this) == CURLE_OK;
    return ok;
}

int Linux_HttpService::close() {
    if (m_request != nullptr) curl_easy_cleanup(m_request);
    m_request = nullptr;
    m_headers.clear();
    clearResponse();
    return 0;
}

int Linux_HttpService::addHeader(std::string_view header) {
    if (m_request == nullptr) return 1;
    auto lines = checkedHeaderLines(header);
    if (!lines) return 1;
    for (ZEL::SecretString& line : *lines) m_headers.push_back(std::move(line));
    return 0;
}

void Linux_HttpService::setCertificateMode(int mode) { m_certificateMode = mode; }

int Linux_HttpService::send(std::string_view body) {
    if (m_request == nullptr) return 1;
    Outcome outcome = perform(body);
    if (outcome == Outcome::UnknownAuthority && m_certificateMode == kCertificateModeAsk && askAboutCertificate()) {
        outcome = perform(body);
        // Only an exchange that went through with the accepted certificate changes the mode.
        if (outcome == Outcome::Done) m_certificateMode = kCertificateModeAccepted;
    }
    if (outcome == Outcome::UnknownAuthority) {
        ZelLogger::Logger::logError(std::string(kLogCategory),
                                    "The certificate of " + m_host + " comes from an unknown authority: refused");
    }
    return outcome == Outcome::Done ? 0 : 1;
}

int Linux_HttpService::receive(ZEL::SecretString& body) {
    if (m_responseTooLarge) {
        clearResponse();
        return 1;
    }
    body = std::move(m_response);
    clearResponse();
    return 0;
}

Linux_HttpService::Outcome Linux_HttpService::perform(std::string_view body) {
    clearResponse();
    if (!configureRequest()) return Outcome::Failed;
    ZEL::UniquePtr<curl_slist> headers;
    auto append = [&headers](const char* line) {
        curl_slist* grown = curl_slist_append(headers.get(), line);
        if (grown == nullptr) return false;
        static_cast<void>(headers.release());  // the grown list holds the old one
        headers.reset(grown);
        return true;
    };
    bool ok = append("Pragma: no-cache");
    for (const ZEL::SecretString& line : m_headers) {
        // The length sent is always the body's own, which libcurl writes itself.
        if (equalIgnoringCase(headerName(line.view()), kContentLength)) continue;
        ok = ok && append(sentHeaderLine(line.view()).c_str());
    }
    // libcurl's own additions that the request would not otherwise carry: no accepted types,
    // and no wait for a "100 Continue" before the body.
    ok = ok && append("Accept:") && append("Expect:");
    if (!ok) return Outcome::Failed;

    // Once the user has accepted this server's certificate, this service trusts it unless told
    // to refuse unknown authorities.
    const bool pinned = m_certificateMode != kCertificateModeRefuse && !m_acceptedCertificate.empty();
    ok = pinned ? trustOnly(m_request, m_acceptedCertificate) : trustAuthorities(m_request, m_settings);
    ok = ok && curl_easy_setopt(m_request, CURLOPT_HTTPHEADER, headers.get()) == CURLE_OK;
    ok = ok && curl_easy_setopt(m_request, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size())) == CURLE_OK;
    ok = ok && curl_easy_setopt(m_request, CURLOPT_POSTFIELDS, body.data()) == CURLE_OK;
    if (!ok) return Outcome::Failed;

    const CURLcode result = curl_easy_perform(m_request);
    curl_easy_setopt(m_request, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(m_request, CURLOPT_POSTFIELDS, nullptr);
    if (result == CURLE_OK) return Outcome::Done;
    // The response outgrew its limit: the exchange itself went through, reading it fails.
    if (result == CURLE_WRITE_ERROR && m_responseTooLarge) return Outcome::Done;
    if (result == CURLE_PEER_FAILED_VERIFICATION && !pinned) {
        long verifyResult = 0;
        if (curl_easy_getinfo(m_request, CURLINFO_SSL_VERIFYRESULT, &verifyResult) == CURLE_OK &&
            isUnknownAuthority(verifyResult))
            return Outcome::UnknownAuthority;
    }
    return Outcome::Failed;
}

// Fetches the server's certificate on a connection of its own, on which nothing is sent,
// and asks the prompt about it. The host name is checked on that connection too, so a
// certificate for another host is never offered.
bool Linux_HttpService::askAboutCertificate() {
    if (!m_settings.certificatePrompt) return false;
    ServerCertificate certificate;
    if (!fetchCertificate(certificate)) return false;
    // Only a certificate whose one fault is its unknown authority is offered: one that has
    // expired or is not yet valid is refused without asking.
    if (!passesWhenTrusted(certificate.pem)) return false;
    if (!m_settings.certificatePrompt(certificate)) return false;
    m_acceptedCertificate = certificate.pem;
    return true;
}

bool Linux_HttpService::fetchCertificate(ServerCertificate& certificate) const {
    std::unique_ptr<CURL, CurlEasyFree> probe(curl_easy_init());
    if (!probe) return false;
    bool ok = setCommonOptions(probe.get(), m_requestUrl, m_host, m_settings, m_optionCalls);
    ok &= curl_easy_setopt(probe.get(), CURLOPT_SSL_VERIFYPEER, 0L) == CURLE_OK;
    ok &= curl_easy_setopt(probe.get(), CURLOPT_CONNECT_ONLY, 1L) == CURLE_OK;
    ok &= curl_easy_setopt(probe.get(), CURLOPT_CERTINFO, 1L) == CURLE_OK;
    ok &= curl_easy_setopt(probe.get(), CURLOPT_WRITEFUNCTION, &discard) == CURLE_OK;
    if (!ok || curl_easy_perform(probe.get()) != CURLE_OK) return false;

    curl_certinfo* chain = nullptr;
    if (curl_easy_getinfo(probe.get(), CURLINFO_CERTINFO, &chain) != CURLE_OK || chain == nullptr ||
        chain->num_of_certs < 1 || chain->certinfo == nullptr)
        return false;
    const curl_slist* leaf = chain->certinfo[0];
    certificate.host = m_host;
    certificate.subject = certInfoField(leaf, "Subject");
    certificate.issuer = certInfoField(leaf, "Issuer");
    certificate.pem = certInfoField(leaf, "Cert");
    return !certificate.pem.empty();
}

Linux_HttpService::ServerTrust Linux_HttpService::checkServer(ServerCertificate& certificate) {
    if (m_request == nullptr) return ServerTrust::Failed;
    if (m_requestUrl.rfind("https://", 0) != 0) return ServerTrust::Trusted;  // nothing to check
    std::unique_ptr<CURL, CurlEasyFree> handshake(curl_easy_init());
    if (!handshake) return ServerTrust::Failed;
    bool ok = setCommonOptions(handshake.get(), m_requestUrl, m_host, m_settings, m_optionCalls);
    ok &= trustAuthorities(handshake.get(), m_settings);
    ok &= curl_easy_setopt(handshake.get(), CURLOPT_CONNECT_ONLY, 1L) == CURLE_OK;
    ok &= curl_easy_setopt(handshake.get(), CURLOPT_WRITEFUNCTION, &discard) == CURLE_OK;
    if (!ok) return ServerTrust::Failed;
    const CURLcode result = curl_easy_perform(handshake.get());
    if (result == CURLE_OK) return ServerTrust::Trusted;
    long verifyResult = 0;
    if (result != CURLE_PEER_FAILED_VERIFICATION ||
        curl_easy_getinfo(handshake.get(), CURLINFO_SSL_VERIFYRESULT, &verifyResult) != CURLE_OK ||
        !isUnknownAuthority(verifyResult))
        return ServerTrust::Failed;
    if (!fetchCertificate(certificate) || !passesWhenTrusted(certificate.pem)) return ServerTrust::Failed;
    return ServerTrust::UnknownAuthority;
}

// A handshake of its own on which nothing is sent, trusting the one certificate: it passes when
// the certificate would be good if its authority were known.
bool Linux_HttpService::passesWhenTrusted(const std::string& pem) const {
    std::unique_ptr<CURL, CurlEasyFree> trial(curl_easy_init());
    if (!trial) return false;
    bool ok = setCommonOptions(trial.get(), m_requestUrl, m_host, m_settings, m_optionCalls);
    ok &= trustOnly(trial.get(), pem);
    ok &= curl_easy_setopt(trial.get(), CURLOPT_CONNECT_ONLY, 1L) == CURLE_OK;
    ok &= curl_easy_setopt(trial.get(), CURLOPT_WRITEFUNCTION, &discard) == CURLE_OK;
    return ok && curl_easy_perform(trial.get()) == CURLE_OK;
}

void Linux_HttpService::clearResponse() {
    m_response.clear();
    m_responseTooLarge = false;
}

std::size_t Linux_HttpService::onResponseData(char* data, std::size_t size, std::size_t count, void* self) {
    auto* service = static_cast<Linux_HttpService*>(self);
    const std::size_t bytes = size * count;
    if (bytes > service->m_settings.maxResponseBytes - std::min(service->m_response.size(), service->m_settings.maxResponseBytes)) {
        service->m_responseTooLarge = true;
        return 0;
    }
    service->m_response.append({data, bytes});
    return bytes;
}

}  // namespace ZEL::Tavolix::OSService
