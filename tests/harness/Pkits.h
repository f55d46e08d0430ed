#pragma once

// The NIST PKITS data that the path-validation and CMS tests read: its folder in the vectors
// package, and the revocation list PKITS publishes for a CA certificate.

#include <filesystem>
#include <string>
#include <vector>

namespace zel::test {

// PKITS_data below vectorsRoot(); throws (failing the test) when the package is missing.
std::filesystem::path pkitsRoot();

// The list PKITS publishes for the CA of the certificate file `certFile`, one of
// pkitsPublishedCrlFiles(certFile): the first in name order of those named after the CA
// ("GoodCACert.crt" gives "GoodCACRL.crl"; PKITS' TwoCRLs CA has two, and its first is the one
// with the wrong issuer name), else the first the directory gives (a self-issued certificate
// stands in its CA's entry, and lists named after a distribution point or a reason set carry
// other names). Another CA's list whose name merely begins with this CA's
// ("PoliciesP2subCA2CRL.crl" for "PoliciesP2subCACert.crt") is not published for it and so never
// taken. Empty when the directory publishes none for it.
std::filesystem::path pkitsCrlFileFor(const std::string& certFile);

// Every complete list (certificate or authority revocation list, not a delta list) that PKITS'
// directory (pkits.ldif) publishes for the CA of the certificate file, in the directory's order:
// the lists of the entry holding the certificate, then those of the distribution-point entries
// below it. PKITS names some lists after their distribution point or reasons rather than after
// the CA ("onlySomeReasonsCA1compromiseCRL.crl"). Empty when the directory holds the
// certificate without a list.
std::vector<std::filesystem::path> pkitsPublishedCrlFiles(const std::string& certFile);

}  // namespace zel::test
