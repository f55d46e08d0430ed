/*
 * Supplies the digest tests with their parameters and with reference digests to compare against.
 * One list pairs each kernel record with its algorithm's name, object number and test-vector stem;
 * the SHA subset and the test labels are derived from it. The algorithm name also steers the
 * oracle: MD2 goes to nettle, and any other name is fetched from OpenSSL, so it must be one
 * OpenSSL knows.
 */
#include "DigestRecords.h"

#include "kernel/md/md_methods.h"
#include "kernel/sha/sha_methods.h"
#include "harness/OpensslProviders.h"
#include "harness/OpensslOwner.h"

#include <nettle/md2.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>

#include <memory>
#include <stdexcept>

namespace zel::test {

const std::vector<DigestRecordCase>& allDigestRecords() {
    // Built on the first call and kept for the whole run. Test suites are instantiated during
    // static initialization, when a namespace-scope list in this file might not be constructed
    // yet.
    static const std::vector<DigestRecordCase> records = [] {
        std::vector<DigestRecordCase> all = {
            {zi_method_sha1_c_small32, "SHA1", NID_sha1, "SHA1/SHA1"},
            {zi_method_sha1_786p_64, "SHA1", NID_sha1, "SHA1/SHA1"},
            {zi_method_sha1_k8_64, "SHA1", NID_sha1, "SHA1/SHA1"},
            {zi_method_sha224_c_small, "SHA224", NID_sha224, "SHA2/SHA224"},
            {zi_method_sha224_k8_64_fast, "SHA224", NID_sha224, "SHA2/SHA224"},
            {zi_method_sha256_c_small, "SHA256", NID_sha256, "SHA2/SHA256"},
            {zi_method_sha256_k8_64_fast, "SHA256", NID_sha256, "SHA2/SHA256"},
            {zi_method_sha384_c_small, "SHA384", NID_sha384, "SHA2/SHA384"},
            {zi_method_sha512_c_small, "SHA512", NID_sha512, "SHA2/SHA512"},
            {zi_method_md2_c_small, "MD2", NID_md2, ""},
            {zi_method_md4_c_small, "MD4", NID_md4, ""},
            {zi_method_md5_c_small, "MD5", NID_md5, ""},
            {zi_method_md5_k8_64, "MD5", NID_md5, ""},
        };
        // The SHA-instruction record runs only where the processor has them (Sha1ShaniTest and
        // Sha256ShaniTest say when it does not).
        if (zi_sha1_shani_available()) all.push_back({zi_method_sha1_shani_64, "SHA1", NID_sha1, "SHA1/SHA1"});
        if (zi_sha256_shani_available()) {
            all.push_back({zi_method_sha224_shani_64, "SHA224", NID_sha224, "SHA2/SHA224"});
            all.push_back({zi_method_sha256_shani_64, "SHA256", NID_sha256, "SHA2/SHA256"});
        }
        return all;
    }();
    return records;
}

std::vector<DigestRecordCase> shaDigestRecords() {
    std::vector<DigestRecordCase> sha;
    for (const auto& r : allDigestRecords()) {
        if (r.isSha()) sha.push_back(r);
    }
    return sha;
}

std::string recordLabel(const DigestRecordCase& record) {
    std::string label = record.method()->name;
    // GoogleTest accepts only letters, digits and underscores in a parameter name, so the spaces
    // have to go.
    for (char& c : label) {
        if (c == ' ') c = '_';
    }
    return label;
}

namespace {

Bytes nettleMd2(const std::uint8_t* message, std::size_t length) {
    md2_ctx ctx;
    md2_init(&ctx);
    md2_update(&ctx, length, message);
    Bytes out(MD2_DIGEST_SIZE);
    md2_digest(&ctx, out.size(), out.data());
    return out;
}

}  // namespace

Bytes oracleDigest(const DigestRecordCase& record, const std::uint8_t* message, std::size_t length) {
    if (record.oracleName == "MD2") return nettleMd2(message, length);
    // Must precede the fetch, which otherwise finds no MD4.
    zel::test::loadOpensslProviders();
    OpensslOwner<EVP_MD, EVP_MD_free> md(EVP_MD_fetch(nullptr, record.oracleName.c_str(), nullptr));
    if (!md) throw std::runtime_error("OpenSSL has no digest " + record.oracleName);
    Bytes out(static_cast<std::size_t>(EVP_MD_get_size(md.get())));
    unsigned int outLength = 0;
    // The length is passed as a size_t, so messages over 2^31 bytes go through in one call.
    // Comparing outLength with the buffer keeps a digest of unexpected size from being returned as
    // a reference.
    if (EVP_Digest(message, length, out.data(), &outLength, md.get(), nullptr) != 1 ||
        outLength != out.size()) {
        throw std::runtime_error("OpenSSL failed to digest with " + record.oracleName);
    }
    return out;
}

}  // namespace zel::test
