#pragma once

// One HTTP POST exchange with a server: open the request for a URL, add header lines, choose
// how an unknown certificate authority is treated, send the body, read the response, close.
// Every operation answers 0 for success and 1 for failure. Header lines, bodies and responses
// may carry secrets (an activation code, a server's authentication text): the response comes
// back in self-wiping text, and nothing of the others is kept beyond the exchange.

#include "ZEL/SecretMemory.h"

#include <string>
#include <string_view>

namespace ZEL::Tavolix::OSService {

// What to do with a server whose certificate comes from an authority nobody here trusts.
inline constexpr int kCertificateModeAccepted = 0;  // accept the certificate the user accepted
inline constexpr int kCertificateModeRefuse = 1;    // refuse without asking
inline constexpr int kCertificateModeAsk = 2;       // ask the user (the initial mode)

class HttpService {
public:
    virtual ~HttpService() = default;
    virtual int open() = 0;
    virtual int close() = 0;
    virtual int send(std::string_view body) = 0;
    virtual int receive(ZEL::SecretString& body) = 0;
    // One or more header lines, each ended by CR LF (a last line may omit it).
    virtual int addHeader(std::string_view header) = 0;
    virtual void setCertificateMode(int mode) = 0;
};

}  // namespace ZEL::Tavolix::OSService
