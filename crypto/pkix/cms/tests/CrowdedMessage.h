#pragma once

// A SignedData with many entries in one of its sets, made by Debian's python3 from a message the
// openssl command signed, for the tests of how many entries each set may hold.

#include "CmsFixture.h"

#include <string>

namespace zel::test {

// Arguments: the openssl message (DER ContentInfo with one signer and its certificate), the set
// to fill (digests, certificates, signers), the number of entries it ends with, the output path.
// digests: SHA-256 repeated; certificates: self-signed ones python3-cryptography makes, after
// the signer's, and one CRL after them (a run of certificates read on would meet it); signers:
// the one signer info repeated (a run of signers read on would meet the certificate). Written
// back as DER by asn1crypto.
inline constexpr const char* kCrowdedMessage = R"PY(
import sys, datetime
from asn1crypto import cms, crl as acrl, x509 as ax
from cryptography import x509
from cryptography.x509.oid import NameOID
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec
source, which, count, out = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
ci = cms.ContentInfo.load(open(source, 'rb').read())
sd = ci['content']
if which == 'digests':
    one = sd['digest_algorithms'][0]
    sd['digest_algorithms'] = [one] * count
elif which == 'certificates':
    key = ec.generate_private_key(ec.SECP256R1())
    now = datetime.datetime.now(datetime.timezone.utc)
    made = []
    for i in range(count - len(sd['certificates'])):
        name = x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, 'extra %d' % i)])
        cert = (x509.CertificateBuilder().subject_name(name).issuer_name(name)
                .public_key(key.public_key()).serial_number(i + 1)
                .not_valid_before(now).not_valid_after(now + datetime.timedelta(days=1))
                .sign(key, hashes.SHA256()))
        made.append(ax.Certificate.load(cert.public_bytes(serialization.Encoding.DER)))
    sd['certificates'] = [c.chosen for c in sd['certificates']] + made
    revoked = (x509.CertificateRevocationListBuilder().issuer_name(name).last_update(now)
               .next_update(now + datetime.timedelta(days=1)).sign(key, hashes.SHA256()))
    sd['crls'] = [acrl.CertificateList.load(revoked.public_bytes(serialization.Encoding.DER))]
elif which == 'signers':
    one = sd['signer_infos'][0]
    sd['signer_infos'] = [one] * count
else:
    sys.exit('unknown set ' + which)
open(out, 'wb').write(ci.dump(force=True))
)PY";

// The message `source` with `set` filled to `count` entries, written to `out` and read back.
inline Octets crowdedMessage(const std::string& source, const std::string& set, int count, const std::string& out) {
    const ProcessResult made =
        runProcess({kSystemPython, "-c", kCrowdedMessage, source, set, std::to_string(count), out});
    EXPECT_EQ(made.exitCode, 0) << made.err;
    return octetsOf(readFile(out));
}

// The sets of a SignedData at the most entries the toolkit reads, and one past it.
struct CrowdedCase {
    const char* set;
    int count;
    bool reads;
};
inline const CrowdedCase kCrowdedCases[] = {
    {"digests", 85, true},        {"digests", 86, false}, {"certificates", 256, true},
    {"certificates", 257, false}, {"signers", 256, true}, {"signers", 257, false},
};

}  // namespace zel::test
