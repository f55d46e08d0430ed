#include "ctkip/ZelDefaultTokenImportData.h"

namespace ZEL::Tavolix {

// The source is asked in a fixed order: its strings first (each result a temporary that is
// wiped and released once copied), the seed copied, then the dates and numbers.
ZelDefaultTokenImportData::ZelDefaultTokenImportData(const ZelTokenData& source, ZtpString<unsigned char> seed) {
    m_extendedAttributes = source.extendedAttributes();
    m_algorithm = source.algorithm();
    m_label = source.label();
    m_lastName = source.lastName();
    m_firstName = source.firstName();
    m_userId = source.userId();
    m_url = source.url();
    m_serialNumber = source.serialNumber();
    m_iconData = source.iconData();
    m_seed = seed;
    m_deathDate = source.deathDate();
    m_birthDate = source.birthDate();
    m_pinRequired = source.pinRequired();
    m_eventCount = source.eventCount();
    m_digits = source.digits();
    m_interval = source.interval();
    m_iconType = source.iconType();
    m_fobStyle = source.fobStyle();
    // Assigning an empty string wipes and releases the argument's buffer now.
    seed = ZtpString<unsigned char>();
}

}  // namespace ZEL::Tavolix
