#pragma once

// The NIST PKITS data that the path-validation and CMS tests read: its folder in the vectors
// package, and the revocation list PKITS publishes for a CA certificate.

#include <filesystem>
#include <string>

namespace zel::test {

// PKITS_data below vectorsRoot(); throws (failing the test) when the package is missing.
std::filesystem::path pkitsRoot();

// The list PKITS publishes for the CA of the certificate file `certFile` (for example
// "GoodCACert.crt" gives "GoodCACRL.crl"): the first of the CA's lists in name order, since
// PKITS' TwoCRLs CA has two. Empty when the CA has none.
std::filesystem::path pkitsCrlFileFor(const std::string& certFile);

}  // namespace zel::test
