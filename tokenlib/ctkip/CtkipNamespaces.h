#pragma once

// The XML namespaces of the CT-KIP messages and their SOAP envelope. The four that name the
// protocol's own schema revisions and the provisioning service are neutral URNs of this
// project, which a provisioning server must expect as written; the others are the W3C and
// SOAP 1.1 standards' own.

namespace ZEL::Tavolix::CTKIP {

inline constexpr const char* kNsCtkip11 = "urn:tavolix:ct-kip:2005-11";  // the CT-KIP 1.0 schema, 2005/11
inline constexpr const char* kNsCtkip12 = "urn:tavolix:ct-kip:2005-12";  // the CT-KIP 1.0 schema, 2005/12
inline constexpr const char* kNsWst = "urn:tavolix:otps-wst:2005-09";    // key type identifiers, 2005/09
inline constexpr const char* kNsService = "urn:tavolix:ct-kip:service";  // the provisioning service
inline constexpr const char* kNsXenc = "http://www.w3.org/2001/04/xmlenc#";
inline constexpr const char* kNsDsig = "http://www.w3.org/2000/09/xmldsig#";
inline constexpr const char* kNsXsd = "http://www.w3.org/2001/XMLSchema";
inline constexpr const char* kNsXsi = "http://www.w3.org/2001/XMLSchema-instance";
inline constexpr const char* kNsSoap = "http://schemas.xmlsoap.org/soap/envelope/";

}  // namespace ZEL::Tavolix::CTKIP
