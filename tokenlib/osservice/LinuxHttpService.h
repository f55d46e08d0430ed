#pragma once

// An HTTP POST exchange over libcurl. `open` checks the URL and prepares the request,
// `addHeader` collects header lines in the order given, `send` runs the whole exchange
// (connect, request, response) and keeps the response for `receive`, `close` ends it.
//
// Server certificates are always checked, host name included. A certificate from an
// unknown authority is refused in mode 1; in mode 2 the prompt is asked, and a certificate
// the user accepts is then trusted by this service alone (mode 0 from then on; setting mode
// 1 stops it); mode 0 set without such an acceptance trusts nothing more than mode 1. Each
// exchange makes its own service, so an acceptance never outlives its exchange. A refused
// unknown authority is logged. Redirects are not followed. An exchange with the loopback
// interface never goes through a proxy. Header lines, the response and libcurl's own buffers
// are wiped before their memory goes, and so is what TLS deciphers: where that cannot be
// confirmed, `open` fails (see TlsPlaintextCleansing.h).

#include "ZEL/SecretMemory.h"
#include "osservice/HttpService.h"
#include "osservice/HttpTransportSettings.h"
#include "osservice/TlsPlaintextCleansing.h"

#include <optional>
#include <string>
#include <vector>

typedef void CURL;

namespace ZEL::Tavolix::OSService {

inline constexpr const char* kHttpAgent = "HTTPPOST";

class Linux_HttpService : public HttpService {
public:
    // The cleansing is the system's own but in tests that put a TLS library in place that
    // does not cleanse.
    Linux_HttpService(std::string url, HttpTransportSettings settings = {},
                      TlsPlaintextCleansing cleansing = systemTlsPlaintextCleansing());
    ~Linux_HttpService() override;
    Linux_HttpService(const Linux_HttpService&) = delete;
    Linux_HttpService& operator=(const Linux_HttpService&) = delete;

    int open() override;
    int close() override;
    int send(std::string_view body) override;
    int receive(ZEL::SecretString& body) override;
    int addHeader(std::string_view header) override;
    void setCertificateMode(int mode) override;

    int certificateMode() const { return m_certificateMode; }

    // What a handshake with the server (after `open`, before anything is sent) shows of its
    // certificate: trusted, or from an unknown authority (the certificate is then given, only
    // when it would pass with its authority known), or failed for another reason.
    enum class ServerTrust { Trusted, UnknownAuthority, Failed };
    ServerTrust checkServer(ServerCertificate& certificate);

private:
    enum class Outcome { Done, UnknownAuthority, Failed };
    bool configureRequest();
    Outcome perform(std::string_view body);
    bool askAboutCertificate();
    bool fetchCertificate(ServerCertificate& certificate) const;
    bool passesWhenTrusted(const std::string& pem) const;
    void clearResponse();
    static std::size_t onResponseData(char* data, std::size_t size, std::size_t count, void* self);

    CURL* m_request = nullptr;
    std::string m_url;
    std::string m_requestUrl;  // the URL as rebuilt from its checked parts
    std::string m_host;
    int m_certificateMode = kCertificateModeAsk;
    HttpTransportSettings m_settings;
    TlsPlaintextCleansing m_cleansing;
    // Set on every TLS context of the open request; none when cleansing cannot be confirmed.
    std::optional<OpenSslOptionCalls> m_optionCalls;
    std::vector<ZEL::SecretString> m_headers;  // may carry secrets
    std::string m_acceptedCertificate;  // PEM of the certificate the user accepted
    // Keys travel in the response; every buffer it grows through is wiped.
    ZEL::SecretString m_response;
    bool m_responseTooLarge = false;
};

}  // namespace ZEL::Tavolix::OSService
