/*
 * Writes openssl configuration files and runs the openssl command on them to make authorities and
 * server certificates. An authority has to be made first, because signing reads its .pem and .key
 * from the same folder. Both server functions write server.cnf, server.key and server.pem, so a
 * folder holds one server certificate and a second call replaces it.
 */
#include "TestCertificates.h"

#include "harness/Process.h"

namespace zel::test {
namespace {

// The extensions must come last, so that their lines fall into the [ext] section that
// x509_extensions names. "prompt = no" makes openssl take the name from [dn] instead of asking for
// it.
std::string config(const std::string& commonName, const std::string& extensions) {
    return "[req]\ndistinguished_name = dn\nx509_extensions = ext\nprompt = no\n"
           "[dn]\nCN = " + commonName + "\n[ext]\n" + extensions;
}

const std::string kAuthorityExtensions =
    "basicConstraints = critical,CA:TRUE\nkeyUsage = critical,keyCertSign,cRLSign\n"
    "subjectKeyIdentifier = hash\n";
// Clients match the host against subjectAltName, so "localhost" must stand there and not just in
// the common name. The authority's subjectKeyIdentifier is what "keyid" refers to.
const std::string kServerExtensions =
    "basicConstraints = critical,CA:FALSE\nkeyUsage = critical,digitalSignature\n"
    "extendedKeyUsage = serverAuth\nsubjectAltName = DNS:localhost\n"
    "subjectKeyIdentifier = hash\nauthorityKeyIdentifier = keyid\n";

// openssl's own small authority, which alone can set a validity period in the past.
std::string issuerConfig(const TempDir& dir) {
    // The database and serial files named here must exist before "openssl ca" runs.
    return "[ca]\ndefault_ca = here\n[here]\ndatabase = " + (dir / "index.txt").string() +
           "\nnew_certs_dir = " + dir.path().string() + "\nserial = " + (dir / "serial").string() +
           "\ndefault_md = sha256\npolicy = any\nunique_subject = no\n[any]\ncommonName = supplied\n[ext]\n" +
           kServerExtensions;
}

}  // namespace

void makeTestAuthority(const TempDir& dir, const std::string& name, const std::string& commonName) {
    writeFile(dir / (name + ".cnf"), config(commonName, kAuthorityExtensions));
    // -nodes leaves the key unencrypted, so no command asks for a passphrase.
    runOpenssl({"req", "-x509", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                "-days", "2", "-config", (dir / (name + ".cnf")).string(), "-keyout",
                (dir / (name + ".key")).string(), "-out", (dir / (name + ".pem")).string()});
}

void makeTestServerCertificate(const TempDir& dir, const std::string& authority, bool withLoopbackAddresses) {
    std::string extensions = kServerExtensions;
    if (withLoopbackAddresses) {
        const std::string names = "subjectAltName = DNS:localhost";
        // The searched text must match kServerExtensions exactly: if it is not found, replace
        // throws std::out_of_range. In "IP:::1" the first colon ends the prefix and "::1" is the
        // address.
        extensions.replace(extensions.find(names), names.size(), names + ", IP:127.0.0.1, IP:::1");
    }
    writeFile(dir / "server.cnf", config("localhost", extensions));
    runOpenssl({"req", "-x509", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-days",
                "2", "-config", (dir / "server.cnf").string(), "-CA", (dir / (authority + ".pem")).string(), "-CAkey",
                (dir / (authority + ".key")).string(), "-keyout", (dir / "server.key").string(), "-out",
                (dir / "server.pem").string()});
}

void makeExpiredTestServerCertificate(const TempDir& dir, const std::string& authority) {
    writeFile(dir / "issuer.cnf", issuerConfig(dir));
    // An empty database means nothing issued so far, and numbering starts at 01 again on each
    // call.
    writeFile(dir / "index.txt", "");
    writeFile(dir / "serial", "01\n");
    writeFile(dir / "server.cnf", config("localhost", kServerExtensions));
    // Without -x509 this makes only a signing request; the extensions come from issuer.cnf in the
    // next step.
    runOpenssl({"req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-config",
                (dir / "server.cnf").string(), "-keyout", (dir / "server.key").string(), "-out",
                (dir / "server.csr").string()});
    runOpenssl({"ca", "-batch", "-notext", "-config", (dir / "issuer.cnf").string(), "-extensions", "ext", "-cert",
                (dir / (authority + ".pem")).string(), "-keyfile", (dir / (authority + ".key")).string(),
                "-startdate", "20200101000000Z", "-enddate", "20200102000000Z", "-in", (dir / "server.csr").string(),
                "-out", (dir / "server.pem").string()});
}

}  // namespace zel::test
