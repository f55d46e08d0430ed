/*
 * Runs OpenSSL's HMAC-DRBG as the child of a test generator, so that its output depends only on
 * the bytes a test supplies. The constructor builds the pair, and instantiate must come before
 * generate or reseed. Each call that draws fresh entropy first loads it into the parent through
 * provide, and the child then pulls it from there. OpenSSL failures show up as gtest failures of
 * the calling test, not as exceptions.
 */
#pragma once

// OpenSSL's HMAC-DRBG whose parent ("TEST-RAND") hands out exactly the entropy and nonce
// given to it: the oracle for our HMAC generators, whatever layer drives them.

#include "harness/Bytes.h"

#include <gtest/gtest.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

namespace zel::test {

class OpensslHmacDrbg {
public:
    // digest: OpenSSL's digest name ("SHA256", ...); strength: the generator's security strength in bits.
    OpensslHmacDrbg(const char* digest, unsigned int strength) : m_strength(strength) {
        EVP_RAND* testRand = EVP_RAND_fetch(nullptr, "TEST-RAND", nullptr);
        m_parent = EVP_RAND_CTX_new(testRand, nullptr);
        // The context holds its own reference to the fetched algorithm, so this one can go at
        // once.
        EVP_RAND_free(testRand);
        // A child refuses a parent weaker than the strength asked of it; 256 covers requests up to
        // that many bits.
        unsigned int parentStrength = 256;
        OSSL_PARAM params[] = {OSSL_PARAM_construct_uint(OSSL_RAND_PARAM_STRENGTH, &parentStrength), OSSL_PARAM_END};
        // ASSERT_EQ returns from the function with no value, which a constructor or a function
        // with a result does not allow, so EXPECT_EQ stands here and in generate.
        EXPECT_EQ(EVP_RAND_CTX_set_params(m_parent, params), 1);
        EXPECT_EQ(EVP_RAND_instantiate(m_parent, parentStrength, 0, nullptr, 0, nullptr), 1);
        EVP_RAND* hmacDrbg = EVP_RAND_fetch(nullptr, "HMAC-DRBG", nullptr);
        m_ctx = EVP_RAND_CTX_new(hmacDrbg, m_parent);
        EVP_RAND_free(hmacDrbg);
        OSSL_PARAM setup[] = {OSSL_PARAM_construct_utf8_string(OSSL_DRBG_PARAM_MAC, const_cast<char*>("HMAC"), 0),
                              OSSL_PARAM_construct_utf8_string(OSSL_DRBG_PARAM_DIGEST, const_cast<char*>(digest), 0),
                              OSSL_PARAM_END};
        EXPECT_EQ(EVP_RAND_CTX_set_params(m_ctx, setup), 1);
    }
    ~OpensslHmacDrbg() {
        // The child goes first, since it draws on the parent.
        EVP_RAND_CTX_free(m_ctx);
        EVP_RAND_CTX_free(m_parent);
    }
    OpensslHmacDrbg(const OpensslHmacDrbg&) = delete;
    OpensslHmacDrbg& operator=(const OpensslHmacDrbg&) = delete;

    void instantiate(const Bytes& entropy, const Bytes& nonce, const Bytes& pers) {
        provide(entropy, &nonce);
        // A null personalisation would make OpenSSL use a default string of its own.
        static const unsigned char kEmpty = 0;
        ASSERT_EQ(EVP_RAND_instantiate(m_ctx, m_strength, 0, pers.empty() ? &kEmpty : pers.data(), pers.size(), nullptr),
                  1);
    }
    Bytes generate(std::size_t n, const Bytes& additional, bool prediction, const Bytes& entropy) {
        // Prediction resistance makes the child reseed from the parent before it produces output,
        // so the entropy must be in place by then. Without it, `entropy` is ignored.
        if (prediction) provide(entropy, nullptr);
        Bytes out(n);
        EXPECT_EQ(EVP_RAND_generate(m_ctx, out.data(), n, m_strength, prediction ? 1 : 0, additional.data(),
                                    additional.size()),
                  1);
        return out;
    }
    void reseed(const Bytes& entropy, const Bytes& additional) {
        provide(entropy, nullptr);
        ASSERT_EQ(EVP_RAND_reseed(m_ctx, 0, nullptr, 0, additional.data(), additional.size()), 1);
    }

private:
    // Loads the parent for the next draw. The nonce is passed only for instantiation; a reseed
    // takes entropy alone.
    void provide(const Bytes& entropy, const Bytes* nonce) {
        OSSL_PARAM params[3];
        int n = 0;
        params[n++] = OSSL_PARAM_construct_octet_string(OSSL_RAND_PARAM_TEST_ENTROPY,
                                                        const_cast<std::uint8_t*>(entropy.data()), entropy.size());
        if (nonce) {
            params[n++] = OSSL_PARAM_construct_octet_string(OSSL_RAND_PARAM_TEST_NONCE,
                                                            const_cast<std::uint8_t*>(nonce->data()), nonce->size());
        }
        // The end marker lands at index 1 without a nonce and at index 2 with one, which is why
        // the array has three places.
        params[n] = OSSL_PARAM_construct_end();
        ASSERT_EQ(EVP_RAND_CTX_set_params(m_parent, params), 1);
    }
    EVP_RAND_CTX* m_parent = nullptr;
    EVP_RAND_CTX* m_ctx = nullptr;
    unsigned int m_strength = 0;
};

}  // namespace zel::test
