#pragma once

// Every digest record of the SHA and MD families with the outside oracle that checks it.

#include "harness/Bytes.h"
#include "kernel/digest.h"

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace zel::test {

struct DigestRecordCase {
    const Z_DIGEST_METHOD* (*method)();
    std::string oracleName;  // OpenSSL's digest name; "MD2" is answered by nettle
    int nid;                 // OpenSSL's object number, for the object identifier
    std::string cavpStem;    // "SHA2/SHA256" for hashes/SHA2/SHA256ShortMsg.rsp; empty for MD

    bool isSha() const { return !cavpStem.empty(); }
};

// Test parameters print as the record's name.
inline void PrintTo(const DigestRecordCase& record, std::ostream* os) { *os << record.method()->name; }

const std::vector<DigestRecordCase>& allDigestRecords();
std::vector<DigestRecordCase> shaDigestRecords();

// "sha256_k8_64_fast" for the record "sha256 k8 64 fast": a readable test name.
std::string recordLabel(const DigestRecordCase& record);

// The digest of `message` by the oracle of the record's algorithm: OpenSSL's libcrypto
// (MD4 through its legacy provider) or nettle for MD2.
Bytes oracleDigest(const DigestRecordCase& record, const std::uint8_t* message, std::size_t length);
inline Bytes oracleDigest(const DigestRecordCase& record, const Bytes& message) {
    return oracleDigest(record, message.data(), message.size());
}

}  // namespace zel::test
