/*
 * Writes the client's three values as a small XML document and merges the server's documents into
 * the same object. readResponse decodes the document inside a response and hands it to readXml,
 * which may run many times: texts gathered earlier stay until a later document brings a new value,
 * while the PIN flags are worked out afresh each time.
 */
#include "ctkip/CtkipProvisioningData.h"

#include "ctkip/ByteText.h"
#include "ctkip/XmlText.h"
#include "pin/PinUsage.h"

namespace ZEL::Tavolix::CTKIP {

namespace {

constexpr int kMissingNumber = -1;

// Empty text is caught first because xmlLeadingInteger would turn it into 0. A missing AddPIN
// therefore gives -1, while a text of "0", or one without digits, gives 0.
int numberOf(const std::string& xml, const char* name) {
    const std::string text = xmlElementText(xml, name, 1);
    return text.empty() ? kMissingNumber : xmlLeadingInteger(text);
}

}  // namespace

std::string CtkipProvisioningData::toXml() const {
    return "<?xml version=\"1.0\"?><ProvisioningData><Version>" + xmlEscapeText(m_version) +
           "</Version><Manufacturer>" + xmlEscapeText(m_manufacturer) + "</Manufacturer><FormFactor>" +
           xmlEscapeText(m_formFactor) + "</FormFactor></ProvisioningData>";
}

void CtkipProvisioningData::readXml(const std::string& text) {
    struct Field {
        const char* element;
        std::string CtkipProvisioningData::*field;
    };
    // Version, Manufacturer and FormFactor are in the table too, so a server document can replace
    // what the client set through the setters, and a later toXml then writes the server's values.
    static constexpr Field kFields[] = {
        {"Version", &CtkipProvisioningData::m_version},
        {"Manufacturer", &CtkipProvisioningData::m_manufacturer},
        {"FormFactor", &CtkipProvisioningData::m_formFactor},
        {"Nickname", &CtkipProvisioningData::m_nickname},
        {"UserFirstName", &CtkipProvisioningData::m_userFirstName},
        {"UserLastName", &CtkipProvisioningData::m_userLastName},
        {"TOOLBAR_SITEURL1", &CtkipProvisioningData::m_siteUrl1},
        {"TOOLBAR_SITEURL2", &CtkipProvisioningData::m_siteUrl2},
        {"TOOLBAR_SITEURL3", &CtkipProvisioningData::m_siteUrl3},
        {"TOOLBAR_SITEFILE_URL", &CtkipProvisioningData::m_siteFileUrl},
        {"TOOLBAR_TOKEN_ICON_URL", &CtkipProvisioningData::m_tokenIconUrl},
        {"DeviceClassGUID", &CtkipProvisioningData::m_deviceClassGuid},
        {"DeviceSerialNumber", &CtkipProvisioningData::m_deviceSerialNumber},
    };
    for (const Field& entry : kFields) {
        std::string value = xmlElementText(text, entry.element, 1);
        if (!value.empty()) this->*entry.field = std::move(value);
    }
    const PinUsage usage = pinUsageFromAttributes(numberOf(text, "AddPIN"), numberOf(text, "PinType"));
    m_pinRequired = usage.pinRequired;
    m_fobStyle = usage.fobStyle;
}

void CtkipProvisioningData::readResponse(std::string_view responseText) {
    readXml(ctkipTextFromBytes(xmlElementBytes(responseText, "ProvisioningData", 1)));
}

}  // namespace ZEL::Tavolix::CTKIP
