#pragma once

// The NIST PKITS data that the path-validation and CMS tests read: its folder in the vectors
// package, and the revocation list PKITS publishes for a CA certificate.

#include <filesystem>
#include <string>
#include <vector>

namespace zel::test {

// PKITS_data below vectorsRoot(); throws (failing the test) when the package is missing.
std::filesystem::path pkitsRoot();

// The list PKITS publishes for the CA of the certificate file `certFile` (for example
// "GoodCACert.crt" gives "GoodCACRL.crl"): the first of the CA's lists in name order, since
// PKITS' TwoCRLs CA has two. Empty when the CA has none.
std::filesystem::path pkitsCrlFileFor(const std::string& certFile);

// Every complete list (certificate or authority revocation list, not a delta list) that PKITS'
// directory (pkits.ldif) publishes for the CA of the certificate file, in the directory's order:
// the lists of the entry holding the certificate, then those of the distribution-point entries
// below it. PKITS names some lists after their distribution point or reasons rather than after
// the CA ("onlySomeReasonsCA1compromiseCRL.crl"), which pkitsCrlFileFor does not find. Empty
// when the directory holds the certificate without a list.
std::vector<std::filesystem::path> pkitsPublishedCrlFiles(const std::string& certFile);

}  // namespace zel::test
