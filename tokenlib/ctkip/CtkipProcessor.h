#pragma once

// The base of the chain of processors that carries each CT-KIP message (a SOAP envelope,
// then the HTTP transport): a processor hands a message on to the next one and remembers the
// provisioning service it works for. The chain does not own its members; the service that
// made them deletes them.

#include "ZEL/SecretMemory.h"

#include <string>

namespace ZEL::Tavolix::CTKIP {

class Ctkip4PassProvisioningService;

class CtkipProcessor {
public:
    explicit CtkipProcessor(Ctkip4PassProvisioningService* service);
    virtual ~CtkipProcessor();
    CtkipProcessor(const CtkipProcessor&) = delete;
    CtkipProcessor& operator=(const CtkipProcessor&) = delete;

    // The message work of each kind of processor; 0 for success, else a code. What travels
    // down the chain carries the exchange's authentication text, so it is held in self-wiping
    // text all the way.
    virtual int send(const ZEL::SecretString& message) = 0;
    virtual int receive(ZEL::SecretString& reply) = 0;

    // Puts `processor` at the end of the chain that starts here: the call is passed on to
    // the next processor while there is one. A processor already reached on the way (this
    // one included) is not appended again, so the chain never closes into a ring.
    virtual void appendProcessor(CtkipProcessor* processor);
    // Null at the end of the chain.
    virtual CtkipProcessor* nextProcessor();

protected:
    Ctkip4PassProvisioningService* provisioningService() const { return m_service; }

private:
    CtkipProcessor* m_next = nullptr;
    Ctkip4PassProvisioningService* m_service;
};

}  // namespace ZEL::Tavolix::CTKIP
