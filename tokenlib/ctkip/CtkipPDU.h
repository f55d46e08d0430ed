#pragma once

// The messages of the four-pass CT-KIP exchange: the client's two are written from fixed
// templates, the server's two are read from the received text by the XML text functions.
// Nothing is validated while reading; what a field means is the four-pass client's affair.

#include <string>

namespace ZEL::Tavolix::CTKIP {

class CtkipPDU {
public:
    virtual ~CtkipPDU() = default;
    // The message's place in the exchange: ClientHello 0, ServerHello 1, ClientNonce 2,
    // ServerFinished 3.
    virtual int messageIndex() const = 0;
    virtual void noOperation() {}
};

// The base64 form of a client message's text; empty when the encoder fails.
std::string ctkipMessageBase64(std::string_view text);

}  // namespace ZEL::Tavolix::CTKIP
