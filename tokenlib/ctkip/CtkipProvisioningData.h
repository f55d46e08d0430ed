#pragma once

// What the client says about itself and what the server says about the new token, gathered
// over one exchange: the request's version, manufacturer and form factor first, then every
// response's ProvisioningData document. Texts from the server keep their bytes.

#include <cstdint>
#include <string>

namespace ZEL::Tavolix::CTKIP {

class CtkipProvisioningData {
public:
    // The client's ProvisioningData document: Version, Manufacturer and FormFactor, each
    // value escaped (it is the client's own text).
    std::string toXml() const;
    // A non-empty element text replaces its field, an empty or missing one leaves it; the
    // PIN flags follow AddPIN and PinType (-1 when empty or missing) on every reading.
    void readXml(const std::string& text);
    // Reads the document a response carries base64-encoded in its ProvisioningData element
    // (none: an empty document, which still clears the PIN flags).
    void readResponse(std::string_view responseText);

    void setVersion(const std::string& value) { m_version = value; }
    void setManufacturer(const std::string& value) { m_manufacturer = value; }
    void setFormFactor(const std::string& value) { m_formFactor = value; }

    std::string version() const { return m_version; }
    std::string manufacturer() const { return m_manufacturer; }
    std::string formFactor() const { return m_formFactor; }
    std::string nickname() const { return m_nickname; }
    std::string userFirstName() const { return m_userFirstName; }
    std::string userLastName() const { return m_userLastName; }
    std::uint8_t pinRequired() const { return m_pinRequired; }
    std::uint8_t fobStyle() const { return m_fobStyle; }
    std::string siteUrl1() const { return m_siteUrl1; }
    std::string siteUrl2() const { return m_siteUrl2; }
    std::string siteUrl3() const { return m_siteUrl3; }
    std::string siteFileUrl() const { return m_siteFileUrl; }
    std::string tokenIconUrl() const { return m_tokenIconUrl; }
    std::string deviceSerialNumber() const { return m_deviceSerialNumber; }
    std::string deviceClassGuid() const { return m_deviceClassGuid; }

private:
    std::string m_version;
    std::string m_manufacturer;
    std::string m_formFactor;
    std::string m_nickname;
    std::string m_userFirstName;
    std::string m_userLastName;
    std::uint8_t m_pinRequired = 0;
    std::uint8_t m_fobStyle = 0;
    std::string m_siteUrl1;
    std::string m_siteUrl2;
    std::string m_siteUrl3;
    std::string m_siteFileUrl;
    std::string m_tokenIconUrl;
    std::string m_deviceSerialNumber;
    std::string m_deviceClassGuid;
};

}  // namespace ZEL::Tavolix::CTKIP
