/*
 * Links processors into a chain through plain pointers; appending walks to the tail by recursion.
 */
#include "ctkip/CtkipProcessor.h"

namespace ZEL::Tavolix::CTKIP {

CtkipProcessor::CtkipProcessor(Ctkip4PassProvisioningService* service) : m_service(service) {}

// The chain's members belong to the service.
CtkipProcessor::~CtkipProcessor() = default;

void CtkipProcessor::appendProcessor(CtkipProcessor* processor) {
    if (processor == this) return;
    if (m_next != nullptr) {
        m_next->appendProcessor(processor);
        return;
    }
    // Only the tail gets here; a null processor leaves the chain unchanged.
    m_next = processor;
}

CtkipProcessor* CtkipProcessor::nextProcessor() { return m_next; }

}  // namespace ZEL::Tavolix::CTKIP
