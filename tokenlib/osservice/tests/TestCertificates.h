#pragma once

// Certificate authorities and server certificates for the loopback HTTPS servers of the
// tests, made with the openssl command into a test's own folder: an authority "<name>.pem"
// with its key "<name>.key", and a server certificate for "localhost" ("server.pem",
// "server.key") that one of those authorities signed.

#include "harness/TempDir.h"

#include <string>

namespace zel::test {

void makeTestAuthority(const TempDir& dir, const std::string& name, const std::string& commonName);
// Valid for two days from now; with `withLoopbackAddresses` also for 127.0.0.1 and ::1.
void makeTestServerCertificate(const TempDir& dir, const std::string& authority, bool withLoopbackAddresses = false);
// Valid for one day in 2020.
void makeExpiredTestServerCertificate(const TempDir& dir, const std::string& authority);

}  // namespace zel::test
