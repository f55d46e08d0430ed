#pragma once

// The head of the CT-KIP processor chain: wraps each message, base64-encoded, in a SOAP 1.1
// envelope with the exchange's authentication text and the client's provisioning data, and
// unwraps the server's reply, taking its authentication text and provisioning data on the way.
// The reply is searched as plain text: envelope, faults and namespaces are not checked.

#include "ctkip/CtkipProcessor.h"

namespace ZEL::Tavolix::CTKIP {

class CtkipSoapProcessor : public CtkipProcessor {
public:
    explicit CtkipSoapProcessor(Ctkip4PassProvisioningService* service);

    // The next processor's result, or 13 without one.
    [[nodiscard]] int send(const ZEL::SecretString& message) override;
    // 0 with the server's message text in `reply`; the next processor's failure as it is;
    // 10 when the reply has no AuthData text (the old one kept) or no Response content.
    [[nodiscard]] int receive(ZEL::SecretString& reply) override;
};

}  // namespace ZEL::Tavolix::CTKIP
