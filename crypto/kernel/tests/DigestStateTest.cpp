// Running digests saved and restored through the kernel's context functions: the saved
// byte string against the running state of OpenSSL's (nettle's for MD2) own contexts, a
// saved state resumed in every record of the same digest, and duplicates made mid-message.

#define OPENSSL_SUPPRESS_DEPRECATED  // the low-level contexts expose their chaining values
#include "DigestContext.h"
#include "DigestRecords.h"

#include "kernel/md/md_methods.h"

#include <gtest/gtest.h>
#include <nettle/md2.h>
#include <openssl/md4.h>
#include <openssl/md5.h>
#include <openssl/sha.h>

#include <stdexcept>

namespace zel::test {
namespace {

template <class Word>
void appendBigEndian(Bytes& out, Word value) {
    for (int b = static_cast<int>(sizeof(Word)) - 1; b >= 0; --b) {
        out.push_back(static_cast<std::uint8_t>(value >> (8 * b)));
    }
}

template <class Word, std::size_t N>
Bytes bigEndianWords(const Word (&words)[N]) {
    Bytes out;
    for (const Word w : words) appendBigEndian(out, w);
    return out;
}

// The core state after `message` (all its whole blocks compressed) as the saved format
// holds it: the chaining words as big-endian numbers (MD2: its checksum and its 16 state
// bytes). Read from the oracle's context after the same updates.
Bytes oracleChaining(const std::string& algorithm, const Bytes& message) {
    const std::uint8_t* m = message.data();
    const std::size_t n = message.size();
    if (algorithm == "SHA1") {
        SHA_CTX c;
        SHA1_Init(&c);
        SHA1_Update(&c, m, n);
        const std::uint32_t h[5] = {c.h0, c.h1, c.h2, c.h3, c.h4};
        return bigEndianWords(h);
    }
    if (algorithm == "SHA224" || algorithm == "SHA256") {
        SHA256_CTX c;
        algorithm == "SHA224" ? SHA224_Init(&c) : SHA256_Init(&c);
        SHA256_Update(&c, m, n);
        return bigEndianWords(c.h);
    }
    if (algorithm == "SHA384" || algorithm == "SHA512") {
        SHA512_CTX c;
        algorithm == "SHA384" ? SHA384_Init(&c) : SHA512_Init(&c);
        SHA512_Update(&c, m, n);
        return bigEndianWords(c.h);
    }
    if (algorithm == "MD4" || algorithm == "MD5") {
        std::uint32_t abcd[4];
        if (algorithm == "MD4") {
            MD4_CTX c;
            MD4_Init(&c);
            MD4_Update(&c, m, n);
            abcd[0] = c.A, abcd[1] = c.B, abcd[2] = c.C, abcd[3] = c.D;
        } else {
            MD5_CTX c;
            MD5_Init(&c);
            MD5_Update(&c, m, n);
            abcd[0] = c.A, abcd[1] = c.B, abcd[2] = c.C, abcd[3] = c.D;
        }
        return bigEndianWords(abcd);
    }
    if (algorithm == "MD2") {
        md2_ctx c;
        md2_init(&c);
        md2_update(&c, n, m);
        Bytes out(c.C, c.C + MD2_BLOCK_SIZE);
        out.insert(out.end(), c.X, c.X + MD2_BLOCK_SIZE);
        return out;
    }
    throw std::logic_error("no oracle state for " + algorithm);
}

// Reads the fields of a saved state: each a 2-byte big-endian byte count and the bytes.
class SavedFields {
public:
    explicit SavedFields(const Bytes& state) : state_(state) {}
    Bytes next() {
        if (at_ + 2 > state_.size()) throw std::runtime_error("saved state ends before a field count");
        const std::size_t count = static_cast<std::size_t>(state_[at_] << 8 | state_[at_ + 1]);
        at_ += 2;
        if (at_ + count > state_.size()) throw std::runtime_error("saved state ends inside a field");
        Bytes field(state_.begin() + static_cast<long>(at_), state_.begin() + static_cast<long>(at_ + count));
        at_ += count;
        return field;
    }
    bool atEnd() const { return at_ == state_.size(); }

private:
    const Bytes& state_;
    std::size_t at_ = 0;
};

class DigestState : public ::testing::TestWithParam<DigestRecordCase> {};

// The saved string is the core's fields and then the framing's: the chaining values, the
// partial block (its first bytes the unprocessed tail of the message), the one-byte count of
// buffered bytes and, except for MD2, the message length in two big-endian 32-bit words:
// bytes for the 64-byte framings, bits for the 128-byte framing.
TEST_P(DigestState, SavedStringHoldsTheRunningMessage) {
    const auto& record = GetParam();
    const Z_DIGEST_METHOD* m = record.method();
    for (std::size_t length : {0u, 1u, 15u, 16u, 55u, 63u, 64u, 65u, 127u, 128u, 129u, 1000u}) {
        SCOPED_TRACE("length " + std::to_string(length));
        const Bytes message = randomBytes(length, 300 + length);
        DigestContext ctx(m);
        ctx.update(message);
        const Bytes saved = ctx.exportState();
        SavedFields fields(saved);

        EXPECT_EQ(toHex(fields.next()), toHex(oracleChaining(record.oracleName, message)));
        const Bytes block = fields.next();
        ASSERT_EQ(block.size(), m->blockLength);
        const std::size_t held = length % m->blockLength;
        EXPECT_EQ(toHex(block.data(), held), toHex(message.data() + length - held, held));
        EXPECT_EQ(fields.next(), Bytes{static_cast<std::uint8_t>(held)});
        if (record.oracleName != "MD2") {
            const std::uint64_t counted = m->blockLength == 128 ? std::uint64_t{length} * 8 : length;
            Bytes words;
            appendBigEndian(words, static_cast<std::uint32_t>(counted));
            appendBigEndian(words, static_cast<std::uint32_t>(counted >> 32));
            EXPECT_EQ(toHex(fields.next()), toHex(words));
        }
        EXPECT_TRUE(fields.atEnd()) << "more fields than the format has";
    }
}

// A state saved part-way through a message and restored into a context of any record of
// the same digest, one that was itself in the middle of another message, finishes with the
// digest of the whole message; the source, undisturbed by the saving, finishes with it too.
TEST_P(DigestState, SavedStateResumesInEveryRecordOfTheDigest) {
    const auto& source = GetParam();
    const Bytes message = randomBytes(700, 55);
    const Bytes unrelated = randomBytes(333, 56);
    const std::string expected = toHex(oracleDigest(source, message));
    for (const auto& target : allDigestRecords()) {
        if (target.oracleName != source.oracleName) continue;
        for (std::uint32_t split : {0u, 1u, 15u, 63u, 64u, 65u, 127u, 200u, 700u}) {
            SCOPED_TRACE(recordLabel(target) + " split " + std::to_string(split));
            DigestContext from(source.method());
            from.update(message.data(), split);
            const Bytes saved = from.exportState();

            DigestContext to(target.method());
            to.update(unrelated);
            to.importState(saved);
            to.update(message.data() + split, static_cast<std::uint32_t>(message.size() - split));
            EXPECT_EQ(toHex(to.final()), expected);

            from.update(message.data() + split, static_cast<std::uint32_t>(message.size() - split));
            EXPECT_EQ(toHex(from.final()), expected);
        }
    }
}

// zi_digest_ctx_dup part-way through a message, into a context that held another record:
// the copy finishes the message, and the source goes on to a different ending of its own.
TEST_P(DigestState, DuplicateContinuesTheMessage) {
    const auto& record = GetParam();
    const Bytes message = randomBytes(700, 57);
    const Bytes otherEnding = randomBytes(150, 58);
    const std::string expected = toHex(oracleDigest(record, message));
    for (std::uint32_t split : {0u, 1u, 15u, 16u, 63u, 64u, 65u, 127u, 128u, 129u, 300u, 700u}) {
        SCOPED_TRACE("split " + std::to_string(split));
        DigestContext source(record.method());
        source.update(message.data(), split);
        DigestContext copy(record.method() == zi_method_md2_c_small() ? zi_method_md5_c_small()
                                                                      : zi_method_md2_c_small());
        source.duplicateInto(copy);
        ASSERT_EQ(copy.method(), record.method());

        copy.update(message.data() + split, static_cast<std::uint32_t>(message.size() - split));
        EXPECT_EQ(toHex(copy.final()), expected);

        Bytes sourceMessage(message.begin(), message.begin() + split);
        sourceMessage.insert(sourceMessage.end(), otherEnding.begin(), otherEnding.end());
        source.update(otherEnding);
        EXPECT_EQ(toHex(source.final()), toHex(oracleDigest(record, sourceMessage)));
    }
}

INSTANTIATE_TEST_SUITE_P(Records, DigestState, ::testing::ValuesIn(allDigestRecords()),
                         [](const auto& info) { return recordLabel(info.param); });

}  // namespace
}  // namespace zel::test
