// The SignedData stream filters against the openssl command: what we stream-sign verifies with
// openssl cms -verify and does not depend on how the content was cut; openssl's streamed and DER
// messages read one byte at a time; and the decision over the signers at the end of a read.

#include "CmsStreamSignedFixture.h"
#include "CrowdedMessage.h"
#include "Pkcs7StyleMessage.h"

#include "pkix/cms/stream/cms_stream_signed.h"
#include "z_alg.h"

#include <algorithm>
#include <tuple>

namespace zel::test {
namespace {

Octets pattern(std::size_t size) {
    Octets out(size);
    for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<std::uint8_t>((i * 7 + 3) % 256);
    return out;
}

TEST_F(CmsStreamSignedTest, StreamSignedOutputVerifiesWithOpenssl) {
    for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{4096}, std::size_t{20000}}) {
        SCOPED_TRACE(size);
        const Octets content = pattern(size);
        const StreamResult whole = write(signedObject({&alice}), content, content.size() + 1);
        ASSERT_TRUE(whole.ok);
        EXPECT_EQ(hexOf(opensslVerify(whole.bytes)), hexOf(content));
        const StreamResult bytewise = write(signedObject({&alice}), content, 1, 1);
        ASSERT_TRUE(bytewise.ok);
        EXPECT_EQ(hexOf(bytewise.bytes), hexOf(whole.bytes));
        // Two signers over two digest algorithms.
        void* two = signedObject({&alice, &bob});
        void* signer = nullptr;
        ASSERT_EQ(zi_cms_get_item(two, 1, &signer), 0);
        const StreamResult both = write(two, content, 333, 5);
        ASSERT_TRUE(both.ok);
        EXPECT_EQ(hexOf(opensslVerify(both.bytes)), hexOf(content));
    }
}

// openssl's messages, streamed (-stream -indef) and DER, read through the top-level stream in one
// piece and one byte at a time; their signer verifies.
TEST_F(CmsStreamSignedTest, OpensslMessagesReadByteByByte) {
    for (std::size_t size : {std::size_t{1}, std::size_t{3000}, std::size_t{70000}}) {
        const Octets content = pattern(size);
        for (bool streamed : {true, false}) {
            SCOPED_TRACE(std::to_string(size) + (streamed ? " streamed" : " DER"));
            std::vector<std::string> args = signerArgs(alice);
            args.push_back("-nodetach");
            if (streamed) {
                args.push_back("-stream");
                args.push_back("-indef");
            }
            const Octets message = opensslSign(content, args);
            ASSERT_FALSE(message.empty());
            const StreamResult whole = read(newContent(ZI_CMS_SIGNED_DATA), message, message.size(), 1 << 16, verifying());
            ASSERT_TRUE(whole.ok);
            EXPECT_EQ(hexOf(whole.bytes), hexOf(content));
            const StreamResult bytewise = read(newContent(ZI_CMS_SIGNED_DATA), message, 1, 1, verifying());
            ASSERT_TRUE(bytewise.ok);
            EXPECT_EQ(hexOf(bytewise.bytes), hexOf(content));
            // A source that never asks for a retry sees none asked of its reader either, however
            // small the reads: each gives data or the end.
            const StreamResult oneByteReads =
                read(newContent(ZI_CMS_SIGNED_DATA), message, message.size(), 1, verifying());
            ASSERT_TRUE(oneByteReads.ok);
            EXPECT_EQ(hexOf(oneByteReads.bytes), hexOf(content));
            EXPECT_EQ(whole.retries, 0);
            EXPECT_EQ(bytewise.retries, 0);
            EXPECT_EQ(oneByteReads.retries, 0);
            const StreamResult stalled =
                read(newContent(ZI_CMS_SIGNED_DATA), message, 5, 3, verifying(), 0, true);
            ASSERT_TRUE(stalled.ok);
            EXPECT_EQ(hexOf(stalled.bytes), hexOf(content));
        }
    }
}

// Empty content is content (RFC 5652, 5.4): openssl's message over an empty file (an eContent of
// 0 bytes; openssl cannot stream one) reads through the top-level stream whole and a byte at a
// time, with the digest streams or the object digesting the content itself (1056, 1057): nothing
// comes out and its signer verifies. The same message with its signature changed fails.
TEST_F(CmsStreamSignedTest, OpensslMessageOverEmptyContentReads) {
    std::vector<std::string> args = signerArgs(alice);
    args.push_back("-nodetach");
    const Octets message = opensslSign(Octets{}, args);
    ASSERT_FALSE(message.empty());
    Octets broken = message;
    broken.back() ^= 0x01;  // the signature's last byte
    for (const std::int32_t own :
         {std::int32_t{0}, std::int32_t{ZI_SIGNED_INFO_1056}, std::int32_t{ZI_SIGNED_INFO_1057}}) {
        for (const std::size_t chunk : {message.size(), std::size_t{1}}) {
            SCOPED_TRACE(std::to_string(own) + " " + std::to_string(chunk));
            auto object = [&] {
                void* made = newContent(ZI_CMS_SIGNED_DATA);
                std::int32_t on = 1;
                if (own != 0) {
                    EXPECT_EQ(Z_CMS_set_info(made, own, &on), 0);
                }
                return made;
            };
            const StreamResult got = read(object(), message, chunk, chunk == 1 ? 1 : 4096, verifying());
            EXPECT_TRUE(got.ok);
            EXPECT_TRUE(got.bytes.empty());
            EXPECT_FALSE(read(object(), broken, chunk, chunk == 1 ? 1 : 4096, verifying()).ok);
        }
    }
}

// The bounds of the sets (85 digest algorithms, 256 signers, 256 certificates) hold for the
// stream reader and writer too: a message at the bound reads, every entry in its own set and its
// signers verified; one entry more fails the read, never read with one set's entries for
// another's.
TEST_F(CmsStreamSignedTest, SetsPastTheirNodeRunFailTheRead) {
    const Octets content = pattern(100);
    std::vector<std::string> args = signerArgs(alice);
    args.push_back("-nodetach");
    const std::string source = file("one-signer.der", opensslSign(content, args));
    for (const CrowdedCase& c : kCrowdedCases) {
        SCOPED_TRACE(std::string(c.set) + " " + std::to_string(c.count));
        const std::string which = c.set;
        const Octets message = crowdedMessage(source, which, c.count, (dir / "crowded.der").string());
        void* object = newContent(ZI_CMS_SIGNED_DATA);
        const StreamResult got = read(object, message, message.size(), 4096, verifying());
        EXPECT_EQ(got.ok, c.reads);
        if (!c.reads) continue;
        EXPECT_EQ(hexOf(got.bytes), hexOf(content));
        std::int32_t signers = 0, certificates = 0, crls = -1;
        ASSERT_EQ(Z_CMS_get_info(object, ZI_SIGNED_INFO_SIGNER_COUNT, &signers), 0);
        ASSERT_EQ(Z_CMS_get_info(object, ZI_SIGNED_INFO_CERT_COUNT, &certificates), 0);
        ASSERT_EQ(Z_CMS_get_info(object, ZI_SIGNED_INFO_CRL_COUNT, &crls), 0);
        EXPECT_EQ(signers, which == "signers" ? c.count : 1);
        EXPECT_EQ(certificates, which == "certificates" ? c.count : 1);
        EXPECT_EQ(crls, which == "certificates" ? 1 : 0);
        if (which != "certificates") continue;
        // Written by the stream writer with the same sets (the signer's certificate among them):
        // the certificates end where the CRL begins, asn1crypto counts each set, openssl
        // verifies. One certificate more and the writer refuses.
        for (const bool oneMore : {false, true}) {
            void* again = signedObject({&alice});
            for (std::int32_t i = 0; i < certificates; ++i) {
                Z_CMS_QUERY query{i, nullptr, 0, 0};
                ASSERT_EQ(Z_CMS_get_info(object, ZI_SIGNED_INFO_CERT, &query), 0);
                ASSERT_EQ(Z_CMS_set_info(again, ZI_SIGNED_INFO_CERT, &query), 0);
            }
            Z_CMS_QUERY crl{0, nullptr, 0, 0};
            ASSERT_EQ(Z_CMS_get_info(object, ZI_SIGNED_INFO_CRL, &crl), 0);
            ASSERT_EQ(Z_CMS_set_info(again, ZI_SIGNED_INFO_CRL, &crl), 0);
            if (oneMore) {
                Z_CMS_QUERY extra{0, reinterpret_cast<std::uint8_t*>(bob.cert), 0, 0};
                ASSERT_EQ(Z_CMS_set_info(again, ZI_SIGNED_INFO_CERT_OBJECT, &extra), 0);
            }
            const StreamResult written = write(again, content, content.size());
            EXPECT_EQ(written.ok, !oneMore);
            if (oneMore) continue;
            const ProcessResult counted =
                runProcess({kSystemPython, "-c",
                            "import sys\nfrom asn1crypto import cms\n"
                            "sd = cms.ContentInfo.load(open(sys.argv[1],'rb').read())['content']\n"
                            "print(len(sd['certificates']), len(sd['crls']))",
                            file("written.der", written.bytes)});
            EXPECT_EQ(counted.exitCode, 0) << counted.err;
            EXPECT_EQ(trimmed(counted.out), "256 1");
            EXPECT_EQ(hexOf(opensslVerify(written.bytes)), hexOf(content));
        }
    }
}

// What we stream-sign reads back through our own reader, whatever the cut.
TEST_F(CmsStreamSignedTest, StreamSignedOutputReadsBack) {
    const Octets content = pattern(10000);
    const StreamResult message = write(signedObject({&alice, &bob}), content, 1000);
    ASSERT_TRUE(message.ok);
    const StreamResult back = read(newContent(ZI_CMS_SIGNED_DATA), message.bytes, 1, 7, verifying());
    ASSERT_TRUE(back.ok);
    EXPECT_EQ(hexOf(back.bytes), hexOf(content));
}

// Signers over several digest algorithms: the header's algorithms (one with NULL parameters)
// each get their digest stream, openssl verifies what we write, and our reader hands the content
// out and accepts it, a byte at a time or whole, with the object holding each algorithm; a
// changed content byte fails the read.
TEST_F(CmsStreamSignedTest, SeveralDigestAlgorithmsReadBack) {
    const Octets content = pattern(9000);
    void* object = newContent(ZI_CMS_SIGNED_DATA);
    addSigner(ctx, object, alice, Z_ALG_SHA256);
    addSigner(ctx, object, bob, Z_ALG_SHA384);
    addSigner(ctx, object, bob, Z_ALG_SHA1);
    const StreamResult message = write(object, content, 700);
    ASSERT_TRUE(message.ok);
    EXPECT_EQ(hexOf(opensslVerify(message.bytes)), hexOf(content));
    const auto at = std::search(message.bytes.begin(), message.bytes.end(), content.begin(), content.begin() + 64);
    ASSERT_NE(at, message.bytes.end());
    Octets changed = message.bytes;
    changed[static_cast<std::size_t>(at - message.bytes.begin()) + 20] ^= 0x40;
    for (std::size_t chunk : {std::size_t{1}, message.bytes.size()}) {
        SCOPED_TRACE(chunk);
        void* read = newContent(ZI_CMS_SIGNED_DATA);
        const StreamResult got = this->read(read, message.bytes, chunk, 13, verifying());
        ASSERT_TRUE(got.ok);
        EXPECT_EQ(hexOf(got.bytes), hexOf(content));
        std::int32_t count = 0;
        ASSERT_EQ(Z_CMS_get_info(read, ZI_SIGNED_INFO_DIGEST_COUNT, &count), 0);
        ASSERT_EQ(count, 3);
        std::vector<std::int32_t> algorithms;
        for (std::int32_t i = 0; i < count; ++i) {
            Z_CMS_QUERY query{i, nullptr, 0, 0};
            ASSERT_EQ(Z_CMS_get_info(read, ZI_SIGNED_INFO_DIGEST_ALG, &query), 0);
            algorithms.push_back(query.value);
        }
        EXPECT_EQ(algorithms, (std::vector<std::int32_t>{Z_ALG_SHA256, Z_ALG_SHA384, Z_ALG_SHA1}));
        EXPECT_FALSE(this->read(newContent(ZI_CMS_SIGNED_DATA), changed, chunk, 13, verifying()).ok);
    }
    // Only the trusted signer decides, so each digest stream is checked by a message whose one
    // trusted signer uses that stream's algorithm.
    const std::vector<std::int32_t> all = {Z_ALG_SHA256, Z_ALG_SHA384, Z_ALG_SHA1};
    for (std::int32_t trusted : all) {
        SCOPED_TRACE(trusted);
        void* mixed = newContent(ZI_CMS_SIGNED_DATA);
        for (std::int32_t algorithm : all) addSigner(ctx, mixed, algorithm == trusted ? alice : stranger, algorithm);
        const StreamResult signedMixed = write(mixed, content, 1000);
        ASSERT_TRUE(signedMixed.ok);
        const StreamResult got = this->read(newContent(ZI_CMS_SIGNED_DATA), signedMixed.bytes, 1, 64, verifying());
        EXPECT_TRUE(got.ok);
        EXPECT_EQ(hexOf(got.bytes), hexOf(content));
    }
}

// The content streams: it comes out while most of the message has still to arrive, whatever the
// cut of the stream below (a decoder that held the content until it knew where the digest
// algorithms end would take in the whole message first).
TEST_F(CmsStreamSignedTest, ContentComesOutWhileTheMessageIsStillArriving) {
    const Octets content = pattern(200000);
    std::vector<std::string> args = signerArgs(alice);
    args.insert(args.end(), {"-nodetach", "-stream", "-indef", "-md", "sha256"});
    const Octets streamed = opensslSign(content, args);
    const StreamResult ours = write(signedObject({&alice, &bob}), content, 1000);
    ASSERT_TRUE(ours.ok);
    for (const Octets* message : {&streamed, &ours.bytes}) {
        for (std::size_t chunk : {std::size_t{1}, std::size_t{1000}}) {
            SCOPED_TRACE(std::to_string(message->size()) + " " + std::to_string(chunk));
            ASSERT_GT(message->size(), content.size());
            EXPECT_LT(takenBeforeFirstContent(newContent(ZI_CMS_SIGNED_DATA), *message, chunk, verifying()),
                      message->size() / 10);
        }
    }
}

// The decision at the end of a read: at least one signer whose path and signature both verify,
// whatever the content type, and zero signers is a failure; switched off only by the caller.
TEST_F(CmsStreamSignedTest, VerificationDecisionTable) {
    const Octets content = octetsOf("decided content");
    auto sign = [&](std::vector<std::string> args) {
        args.push_back("-nodetach");
        return opensslSign(content, args);
    };
    auto flipLast = [](Octets message) {  // the last signer's signature ends the DER message
        message.back() ^= 0x01;
        return message;
    };
    std::vector<std::string> twoSigners = signerArgs(alice);
    for (const std::string& a : signerArgs(bob)) twoSigners.push_back(a);
    std::vector<std::string> strangerThenAlice = signerArgs(stranger);
    for (const std::string& a : signerArgs(alice)) strangerThenAlice.push_back(a);
    std::vector<std::string> unknownType = signerArgs(alice);
    unknownType.insert(unknownType.end(), {"-econtent_type", "1.2.3.4.5"});
    std::vector<std::string> unknownTypeStranger = signerArgs(stranger);
    unknownTypeStranger.insert(unknownTypeStranger.end(), {"-econtent_type", "1.2.3.4.5"});
    const StreamResult noSigners = write(signedObject({}), content, 100);
    ASSERT_TRUE(noSigners.ok);

    struct Case {
        const char* name;
        Octets message;
        bool verify;
        bool accepted;
    };
    const std::vector<Case> cases = {
        {"trusted signer", sign(signerArgs(alice)), true, true},
        {"untrusted signer", sign(signerArgs(stranger)), true, false},
        {"unknown content type, trusted signer", sign(unknownType), true, true},
        {"unknown content type, untrusted signer", sign(unknownTypeStranger), true, false},
        {"zero signers", noSigners.bytes, true, false},
        {"one bad signature", flipLast(sign(signerArgs(alice))), true, false},
        {"one bad and one good signature", flipLast(sign(twoSigners)), true, true},
        {"one untrusted and one good signer", sign(strangerThenAlice), true, true},
        {"verification off, untrusted signer", sign(signerArgs(stranger)), false, true},
        {"verification off, zero signers", noSigners.bytes, false, true},
    };
    // Parameters whose flag word is 0 decide nothing by themselves.
    Z_VERIFY_PARAMS* plain = nullptr;
    ASSERT_EQ(zi_verify_params_new(lib, nullptr, &plain), 0);
    ASSERT_EQ(zi_verify_params_set_flags(plain, 0), 0);
    std::uint32_t flags = 1;
    ASSERT_EQ(zi_verify_params_get_flags(plain, &flags), 0);
    ASSERT_EQ(flags, 0u);
    auto plainParams = [&](Z_BIO* top) {
        ASSERT_EQ(Z_BIO_ctrl(top, ZI_CMS_STREAM_CTRL_TRUSTED, 0, store), 1);
        ASSERT_EQ(Z_BIO_ctrl(top, ZI_CMS_STREAM_CTRL_PARAMS, 0, plain), 1);
    };
    // Without its certificate a signer's path cannot validate; a flag word of 0 does not make up
    // for that, nor for a bad signature or an empty signer set.
    std::vector<std::string> noCerts = signerArgs(alice);
    noCerts.push_back("-nocerts");
    const std::vector<std::pair<const char*, Octets>> refused = {
        {"flag word 0, signer certificate missing", sign(noCerts)},
        {"flag word 0, zero signers", noSigners.bytes},
        {"flag word 0, bad signature", flipLast(sign(signerArgs(alice)))},
    };
    for (const auto& [name, message] : refused) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(read(newContent(ZI_CMS_SIGNED_DATA), message, 1, 16, plainParams).ok);
    }
    // A certificate the caller hands the object before the read is one the signer may be found
    // by: reading the message does not drop it.
    {
        void* object = newContent(ZI_CMS_SIGNED_DATA);
        const Octets aliceDer = octetsOf(runOpenssl({"x509", "-in", alice.certPath, "-outform", "DER"}));
        Z_CMS_QUERY query{0, const_cast<std::uint8_t*>(aliceDer.data()), static_cast<std::int32_t>(aliceDer.size()), 0};
        ASSERT_EQ(Z_CMS_set_info(object, ZI_SIGNED_INFO_CERT, &query), 0);
        EXPECT_TRUE(read(object, sign(noCerts), 1, 16, verifying(true)).ok);
    }
    const StreamResult good = read(newContent(ZI_CMS_SIGNED_DATA), sign(signerArgs(alice)), 1, 16, plainParams);
    EXPECT_TRUE(good.ok);
    static_cast<void>(zi_verify_params_free(plain));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.message.empty());
        const StreamResult got = read(newContent(ZI_CMS_SIGNED_DATA), c.message, 1, 16, verifying(c.verify));
        EXPECT_EQ(got.ok, c.accepted);
        if (got.ok) {
            EXPECT_EQ(got.bytes, content);
        }
    }
    // Without trusted certificates and parameters there is nothing to verify against.
    const StreamResult bare = read(newContent(ZI_CMS_SIGNED_DATA), sign(signerArgs(alice)), 64, 64);
    EXPECT_FALSE(bare.ok);
}

// The SignedData inside a ContentInfo DER (a definite-length [0] around it).
Octets signedDataOf(const Octets& contentInfo) {
    std::size_t at = 0;
    auto header = [&]() {  // steps over one DER header, gives the length it names
        ++at;
        std::size_t length = contentInfo.at(at++);
        if (length & 0x80) {
            const std::size_t octets = length & 0x7F;
            length = 0;
            for (std::size_t i = 0; i < octets; ++i) length = length << 8 | contentInfo.at(at++);
        }
        return length;
    };
    header();                     // ContentInfo
    at += header();               // contentType
    static_cast<void>(header());  // [0]
    const std::size_t start = at;
    const std::size_t length = header();
    return Octets(contentInfo.begin() + static_cast<std::ptrdiff_t>(start),
                  contentInfo.begin() + static_cast<std::ptrdiff_t>(at + length));
}

// Two messages on one stream, read in turn by one reader into one object: each message is
// checked against its own signers and leaves only its own signers and certificates in the object.
// A message whose one signer fails must fail although the message before it had a good signer.
TEST_F(CmsStreamSignedTest, EachOfTwoMessagesOnOneStreamIsCheckedOnItsOwn) {
    const Octets content = octetsOf("the same content in both messages");
    auto sign = [&](std::vector<std::string> args) {
        args.push_back("-nodetach");
        return opensslSign(content, args);
    };
    auto flipLast = [](Octets message) {
        message.back() ^= 0x01;
        return message;
    };
    std::vector<std::string> aliceAndBob = signerArgs(alice);
    for (const std::string& a : signerArgs(bob)) aliceAndBob.push_back(a);
    const Octets bobDer = octetsOf(runOpenssl({"x509", "-in", bob.certPath, "-outform", "DER"}));
    const Octets strangerDer = octetsOf(runOpenssl({"x509", "-in", stranger.certPath, "-outform", "DER"}));
    struct Case {
        const char* name;
        Octets first, second;
        const Octets* secondCert;  // the one signer and certificate of the second message
    };
    const std::vector<Case> cases = {
        {"two good signers, then a bad signature", sign(aliceAndBob), flipLast(sign(signerArgs(bob))), &bobDer},
        {"a good signer, then an untrusted one", sign(signerArgs(alice)), sign(signerArgs(stranger)), &strangerDer},
    };
    ZI_CMS_STREAM_VERIFY_RECORD record{zi_cms_stream_select_verification, {nullptr, nullptr, nullptr, store, params}};
    for (const Case& c : cases) {
        for (bool contentInfo : {true, false}) {
            for (std::size_t chunk : {std::size_t{1}, std::size_t{100000}}) {
                SCOPED_TRACE(std::string(c.name) + (contentInfo ? " ContentInfo " : " SignedData ") +
                             std::to_string(chunk));
                Octets both = contentInfo ? c.first : signedDataOf(c.first);
                const Octets second = contentInfo ? c.second : signedDataOf(c.second);
                both.insert(both.end(), second.begin(), second.end());
                SourceState source;
                source.data = both;
                source.chunk = chunk;
                Z_BIO* below = newSource(&source);
                void* object = newContent(ZI_CMS_SIGNED_DATA);
                Z_BIO* reader =
                    filterOver(contentInfo ? zi_cms_content_read_method() : zi_cms_signed_read_method(), object);
                ASSERT_NE(reader, nullptr);
                zi_cms_stream_push(reader, below);
                if (!contentInfo) {
                    ASSERT_EQ(Z_BIO_ctrl(reader, ZI_CMS_STREAM_CTRL_CONTENT_INFO, 0, nullptr), 1);
                }
                ASSERT_EQ(Z_BIO_ctrl(reader, ZI_CMS_STREAM_CTRL_VERIFY_RECORD, 0, &record), 1);
                const StreamResult one = readAll(reader, chunk == 1 ? 1 : 4096);
                EXPECT_TRUE(one.ok);
                EXPECT_EQ(one.bytes, content);
                const StreamResult two = readAll(reader, chunk == 1 ? 1 : 4096);
                EXPECT_FALSE(two.ok);
                std::int32_t signers = 0;
                std::int32_t certificates = 0;
                ASSERT_EQ(Z_CMS_get_info(object, ZI_SIGNED_INFO_SIGNER_COUNT, &signers), 0);
                ASSERT_EQ(Z_CMS_get_info(object, ZI_SIGNED_INFO_CERT_COUNT, &certificates), 0);
                EXPECT_EQ(signers, 1);
                ASSERT_EQ(certificates, 1);
                Z_CMS_QUERY query{0, nullptr, 0, 0};
                ASSERT_EQ(Z_CMS_get_info(object, ZI_SIGNED_INFO_CERT, &query), 0);
                EXPECT_EQ(hexOf(Octets(query.data, query.data + query.length)), hexOf(*c.secondCert));
                static_cast<void>(Z_BIO_free(reader));
                static_cast<void>(Z_BIO_free(below));
            }
        }
    }
}

// A source without retries read through the top-level stream a byte per read: a byte per read
// with no flags, then the end.
std::vector<OneByteRead> oneByteReadsOf(const Octets& bytes) {
    std::vector<OneByteRead> table;
    for (const std::uint8_t b : bytes) table.push_back({1, b, 0});
    table.push_back({0, -1, 0});
    return table;
}

// A SignedData whose eContent is an element (a SEQUENCE) instead of an OCTET STRING, made the
// PKCS #7 way by Python in each length form: read through the top-level stream it comes out as one
// BER element, 0x30 0x80, the element's contents octets in DER, then 0x00 0x00, the same whole and
// a byte at a time (a 1-byte reader gets 0x30, then 0x80, then the contents, then 0x00 and 0x00 in
// two reads). The signer is accepted only when it signed those contents octets, not the element's
// identifier and length with them (RFC 5652, 5.4; RFC 2315, 9.3).
TEST_F(CmsStreamSignedTest, ElementContentComesOutWrappedAndIsDigestedOverItsContentsOctets) {
    for (const char* form : {"short", "long", "indefinite"}) {
        for (const bool overContents : {true, false}) {
            SCOPED_TRACE(std::string(form) + (overContents ? " signed over the contents" : " signed over the element"));
            const std::string path = (dir / "pkcs7.der").string();
            const std::string innerPath = (dir / "pkcs7.inner").string();
            const ProcessResult made = runProcess({kSystemPython, "-c", kPkcs7Style, alice.keyPath, alice.certPath,
                                                   form, overContents ? "contents" : "element", path, innerPath});
            ASSERT_EQ(made.exitCode, 0) << made.err;
            const Octets message = octetsOf(readFile(path));
            const Octets inner = octetsOf(readFile(innerPath));
            ASSERT_FALSE(inner.empty());
            Octets expected = {0x30, 0x80};
            expected.insert(expected.end(), inner.begin(), inner.end());
            expected.insert(expected.end(), {0x00, 0x00});
            const StreamResult whole =
                read(newContent(ZI_CMS_SIGNED_DATA), message, message.size(), 1 << 16, verifying());
            EXPECT_EQ(whole.ok, overContents);
            EXPECT_EQ(hexOf(whole.bytes), hexOf(expected));
            // One byte per read: as many reads with a byte as bytes, then the end.
            const StreamResult bytewise = read(newContent(ZI_CMS_SIGNED_DATA), message, 1, 1, verifying());
            EXPECT_EQ(bytewise.ok, overContents);
            EXPECT_EQ(hexOf(bytewise.bytes), hexOf(expected));
            EXPECT_EQ(bytewise.retries, 0);
            const StreamResult stalled = read(newContent(ZI_CMS_SIGNED_DATA), message, 3, 2, verifying(), 0, true);
            EXPECT_EQ(stalled.ok, overContents);
            EXPECT_EQ(hexOf(stalled.bytes), hexOf(expected));
            if (overContents) {
                EXPECT_EQ(oneByteReadTable(message), oneByteReadsOf(expected));
            }
        }
    }
}

// Broken messages end in a failure: every truncation, and a content longer than its [0].
TEST_F(CmsStreamSignedTest, TruncatedMessagesFail) {
    const Octets content = pattern(200);
    std::vector<std::string> args = signerArgs(alice);
    args.insert(args.end(), {"-nodetach", "-stream", "-indef"});
    const Octets message = opensslSign(content, args);
    for (std::size_t cut = 1; cut < message.size(); cut += 3) {
        SCOPED_TRACE(cut);
        const StreamResult got =
            read(newContent(ZI_CMS_SIGNED_DATA), Octets(message.begin(), message.begin() + cut), 64, 64, verifying());
        EXPECT_FALSE(got.ok);
    }
}

// A detached message (openssl cms -sign without -nodetach) read through the stream: asked to
// (info 1054), the read stops once at the end of the absent content with a retry, the caller hands
// the object the content, and the signer is checked against it. Content given before the read
// needs no stop; no content or other content fails.
TEST_F(CmsStreamSignedTest, DetachedMessageVerifiesAgainstTheSuppliedContent) {
    const Octets content = pattern(3000);
    Octets other = content;
    other[1234] ^= 1;
    enum class When { AtTheStop, Before, Never };
    struct Case {
        const char* name;
        When when;
        std::int32_t id;  // content (1011) or detached content (2007)
        const Octets* given;
        bool accepted;
    };
    const std::vector<Case> cases = {
        {"content at the stop", When::AtTheStop, ZI_SIGNED_INFO_CONTENT, &content, true},
        {"detached content at the stop", When::AtTheStop, ZI_SIGNED_INFO_DETACHED, &content, true},
        {"content before the read", When::Before, ZI_SIGNED_INFO_CONTENT, &content, true},
        {"other content at the stop", When::AtTheStop, ZI_SIGNED_INFO_CONTENT, &other, false},
        {"nothing given", When::Never, ZI_SIGNED_INFO_CONTENT, &content, false},
    };
    // openssl signs detached only when it does not stream (its -stream keeps the content in DER).
    for (const char* hashName : {"sha256", "sha384"}) {
        std::vector<std::string> args = signerArgs(alice);
        args.insert(args.end(), {"-md", hashName});
        const Octets message = opensslSign(content, args);
        ASSERT_FALSE(message.empty());
        // The oracle agrees the message is detached (it does not verify alone) and signs this content.
        ASSERT_NE(runProcess({"openssl", "cms", "-verify", "-binary", "-inform", "DER", "-in", file("d.der", message),
                              "-CAfile", caCert, "-purpose", "any", "-out", (dir / "d.out").string()})
                      .exitCode,
                  0);
        ASSERT_EQ(runProcess({"openssl", "cms", "-verify", "-binary", "-inform", "DER", "-in", file("d.der", message),
                              "-content", file("d.bin", content), "-CAfile", caCert, "-purpose", "any", "-out",
                              (dir / "d.out").string()})
                      .exitCode,
                  0);
        for (const Case& c : cases) {
            for (std::size_t chunk : {std::size_t{1}, message.size()}) {
                SCOPED_TRACE(std::string(c.name) + " " + hashName + " " + std::to_string(chunk));
                void* object = newContent(ZI_CMS_SIGNED_DATA);
                Z_CMS_BYTES bytes{0, static_cast<std::uint32_t>(c.given->size()), const_cast<std::uint8_t*>(c.given->data())};
                if (c.when == When::Before) {
                    ASSERT_EQ(Z_CMS_set_info(object, c.id, &bytes), 0);
                }
                std::int32_t ask = 1;
                if (c.when != When::Before) {
                    ASSERT_EQ(Z_CMS_set_info(object, ZI_SIGNED_INFO_1054, &ask), 0);
                }
                const Stopped got = readWithStops(object, message, chunk, [&](int stop) {
                    if (c.when == When::AtTheStop && stop == 1) {
                        ASSERT_EQ(Z_CMS_set_info(object, c.id, &bytes), 0);
                    }
                });
                EXPECT_EQ(got.ok, c.accepted);
                EXPECT_TRUE(got.bytes.empty());  // a detached message hands out no content
                // Given nothing, the object asks once more (info 1055) before the read goes on
                // without the content and fails.
                EXPECT_EQ(got.stops, c.when == When::Before ? 0 : c.when == When::Never ? 2 : 1);
            }
        }
    }
}

// A detached message whose content the caller does not hand over: at the stop it gives the object
// the content's digest instead (info 1049, as openssl dgst computes it), the object then expects
// nothing more (info 1055 is 0, so there is one stop) and the signer is checked against that
// digest. A wrong digest fails.
TEST_F(CmsStreamSignedTest, DigestsHandedInAtTheDetachedStop) {
    const Octets content = pattern(5000);
    for (const std::string hashName : {"sha256", "sha384"}) {
        std::vector<std::string> args = signerArgs(alice);
        args.insert(args.end(), {"-md", hashName});
        const Octets message = opensslSign(content, args);
        ASSERT_FALSE(message.empty());
        const Octets digest = octetsOf(runOpenssl({"dgst", "-" + hashName, "-binary", file("c.bin", content)}));
        ASSERT_EQ(digest.size(), hashName == "sha256" ? 32u : 48u);
        Octets wrongDigest = digest;
        wrongDigest[7] ^= 0x10;
        const Octets* const right = &digest;
        const Octets* const wrong = &wrongDigest;
        for (const Octets* given : {right, wrong}) {
            for (std::size_t chunk : {std::size_t{1}, message.size()}) {
                SCOPED_TRACE(hashName + (given == right ? " right" : " wrong") + " " + std::to_string(chunk));
                void* object = newContent(ZI_CMS_SIGNED_DATA);
                std::int32_t ask = 1;
                ASSERT_EQ(Z_CMS_set_info(object, ZI_SIGNED_INFO_1054, &ask), 0);
                const Stopped got = readWithStops(object, message, chunk, [&](int stop) {
                    if (stop != 1) return;
                    // The header is the object's by now: its one digest algorithm waits for a digest.
                    std::int32_t count = 0;
                    ASSERT_EQ(Z_CMS_get_info(object, ZI_SIGNED_INFO_DIGEST_COUNT, &count), 0);
                    ASSERT_EQ(count, 1);
                    Z_CMS_QUERY handed{0, const_cast<std::uint8_t*>(given->data()),
                                       static_cast<std::int32_t>(given->size()), 0};
                    ASSERT_EQ(Z_CMS_set_info(object, ZI_SIGNED_INFO_DIGEST, &handed), 0);
                });
                EXPECT_EQ(got.ok, given == right);
                EXPECT_EQ(got.stops, 1);
                EXPECT_TRUE(got.bytes.empty());
            }
        }
    }
}

// With info 1056 or 1057 set on the object the filter runs no digests of its own: the content
// it hands out is collected into the object as well (its detached content, info 2007, the
// collection state 2008 ending at 4) and becomes the object's content (1011), which the object
// digests when the signers are checked. A changed content byte then fails the read; without
// either id the object holds no copy.
TEST_F(CmsStreamSignedTest, ObjectDigestsTheContentWhenAskedTo) {
    const Octets content = pattern(3000);
    std::vector<std::string> args = signerArgs(alice);
    args.insert(args.end(), {"-nodetach", "-stream", "-indef"});
    const Octets message = opensslSign(content, args);
    ASSERT_FALSE(message.empty());
    const auto at = std::search(message.begin(), message.end(), content.begin(), content.begin() + 64);
    ASSERT_NE(at, message.end());
    Octets changed = message;
    changed[static_cast<std::size_t>(at - message.begin()) + 10] ^= 0x01;
    auto held = [](void* object, Octets* out) {
        Z_CMS_BYTES bytes{};
        if (Z_CMS_get_info(object, ZI_SIGNED_INFO_DETACHED, &bytes) != 0) return false;
        out->assign(bytes.bytes, bytes.bytes + bytes.length);
        return true;
    };
    for (std::int32_t id : {ZI_SIGNED_INFO_1056, ZI_SIGNED_INFO_1057}) {
        for (std::size_t chunk : {std::size_t{1}, message.size()}) {
            SCOPED_TRACE(std::to_string(id) + " " + std::to_string(chunk));
            void* object = newContent(ZI_CMS_SIGNED_DATA);
            std::int32_t on = 1;
            ASSERT_EQ(Z_CMS_set_info(object, id, &on), 0);
            const StreamResult got = read(object, message, chunk, 7, verifying());
            ASSERT_TRUE(got.ok);
            EXPECT_EQ(hexOf(got.bytes), hexOf(content));
            Octets copy;
            ASSERT_TRUE(held(object, &copy));
            EXPECT_EQ(hexOf(copy), hexOf(content));
            Z_CMS_BYTES taken{};
            ASSERT_EQ(Z_CMS_get_info(object, ZI_SIGNED_INFO_CONTENT, &taken), 0);
            EXPECT_EQ(hexOf(Octets(taken.bytes, taken.bytes + taken.length)), hexOf(content));
            std::int32_t state = 0;
            ASSERT_EQ(Z_CMS_get_info(object, ZI_SIGNED_INFO_2008, &state), 0);
            EXPECT_EQ(state, 4);
            void* other = newContent(ZI_CMS_SIGNED_DATA);
            ASSERT_EQ(Z_CMS_set_info(other, id, &on), 0);
            EXPECT_FALSE(read(other, changed, chunk, 7, verifying()).ok);
        }
    }
    void* plain = newContent(ZI_CMS_SIGNED_DATA);
    ASSERT_TRUE(read(plain, message, 1, 7, verifying()).ok);
    Octets copy;
    EXPECT_FALSE(held(plain, &copy));
    EXPECT_FALSE(read(newContent(ZI_CMS_SIGNED_DATA), changed, 1, 7, verifying()).ok);
}

// Commands 164 and 165 change the flag word the top-level stream hands to the filters it builds:
// given before the first read or write they reach the chain, given after it they do not. 165
// with 0 accepts an untrusted signer; 164 with 0 keeps the writer's digests from the object, so
// its signer does not sign and openssl finds no valid signature.
TEST_F(CmsStreamSignedTest, FlagCommandsReachOnlyAChainBuiltAfterThem) {
    const Octets content = pattern(2000);
    std::vector<std::string> args = signerArgs(stranger);
    args.push_back("-nodetach");
    const Octets untrusted = opensslSign(content, args);
    ASSERT_FALSE(untrusted.empty());
    auto off = [](std::int32_t command) {
        return [command](Z_BIO* top) { ASSERT_EQ(Z_BIO_ctrl(top, command, 0, nullptr), 1); };
    };
    auto verifyingThenOff = [&](Z_BIO* top) {
        verifying()(top);
        off(ZI_CMS_STREAM_CTRL_VERIFY)(top);
    };
    EXPECT_TRUE(read(newContent(ZI_CMS_SIGNED_DATA), untrusted, 1, 16, verifyingThenOff).ok);
    EXPECT_FALSE(read(newContent(ZI_CMS_SIGNED_DATA), untrusted, 1, 16, verifying()).ok);
    {
        // After the chain is built: the first read builds it, the command then changes nothing.
        SourceState source;
        source.data = untrusted;
        source.chunk = 64;
        Z_BIO* below = newSource(&source);
        Z_BIO* top = topOver(newContent(ZI_CMS_SIGNED_DATA));
        ASSERT_NE(below, nullptr);
        ASSERT_NE(top, nullptr);
        zi_cms_stream_push(top, below);
        verifying()(top);
        std::uint8_t first[16];
        int got = -1;
        for (int tries = 0; tries < kRetryLimit && got < 0; ++tries) got = Z_BIO_read(top, first, sizeof first);
        ASSERT_GT(got, 0);
        ASSERT_EQ(Z_BIO_ctrl(top, ZI_CMS_STREAM_CTRL_VERIFY, 0, nullptr), 1);
        EXPECT_FALSE(readAll(top, 16).ok);
        static_cast<void>(Z_BIO_free(top));
        static_cast<void>(Z_BIO_free(below));
    }

    const StreamResult plain = write(signedObject({&alice}), content, 100);
    ASSERT_TRUE(plain.ok);
    EXPECT_EQ(hexOf(opensslVerify(plain.bytes)), hexOf(content));
    const StreamResult unsigned_ =
        write(signedObject({&alice}), content, 100, 1 << 20, off(ZI_CMS_STREAM_CTRL_NO_DIGESTS_TO_OBJECT));
    EXPECT_TRUE(!unsigned_.ok || opensslVerify(unsigned_.bytes).empty());
    {
        SinkState sink;
        Z_BIO* below = newSink(&sink);
        Z_BIO* top = topOver(signedObject({&alice}));
        ASSERT_NE(below, nullptr);
        ASSERT_NE(top, nullptr);
        zi_cms_stream_push(top, below);
        // Writes all of [from, to), repeating after a retry.
        auto writeRange = [&](std::size_t from, std::size_t to) {
            for (int tries = 0; from < to && tries < kRetryLimit; ++tries) {
                const int n = Z_BIO_write(top, content.data() + from, static_cast<std::int32_t>(to - from));
                if (n > 0) {
                    from += static_cast<std::size_t>(n);
                } else {
                    ASSERT_GT(Z_BIO_should_retry(top), 0);
                }
            }
            ASSERT_EQ(from, to);
        };
        writeRange(0, 100);
        ASSERT_EQ(Z_BIO_ctrl(top, ZI_CMS_STREAM_CTRL_NO_DIGESTS_TO_OBJECT, 0, nullptr), 1);
        writeRange(100, content.size());
        std::int64_t finished = -1;
        for (int tries = 0; tries < kRetryLimit && finished < 0; ++tries) {
            finished = Z_BIO_ctrl(top, ZI_CMS_STREAM_CTRL_FINISH, 0, nullptr);
            if (finished < 0) {
                ASSERT_GT(Z_BIO_should_retry(top), 0);
            }
        }
        EXPECT_EQ(finished, 0);
        static_cast<void>(Z_BIO_free(top));
        static_cast<void>(Z_BIO_free(below));
        EXPECT_EQ(hexOf(opensslVerify(sink.data)), hexOf(content));
    }
}

// The top-level stream's SignedData commands and the selection function of its verification
// record: 144 and 145 fill the record, 163 installs the caller's hook, which runs (with the
// top-level stream, the calling stream, content type 2 and its argument) before the signers are
// checked and whose failure is the check's; 10008 without parameters and 10017 without a record;
// 164 and 165 clear their bit of the flag word with a non-zero argument and set it with 0.
TEST_F(CmsStreamSignedTest, VerificationRecordAndItsHook) {
    const Octets content = octetsOf("hooked content");
    std::vector<std::string> args = signerArgs(alice);
    args.push_back("-nodetach");
    const Octets message = opensslSign(content, args);
    // Each message read with verification off leaves its signers and digests in the object.
    void* object = newContent(ZI_CMS_SIGNED_DATA);
    ASSERT_TRUE(read(object, message, message.size(), 4096, verifying(false)).ok);
    Z_BIO* top = topOver(newContent(ZI_CMS_SIGNED_DATA));
    Z_BIO* calling = topOver(newContent(ZI_CMS_SIGNED_DATA));
    ASSERT_NE(top, nullptr);
    ASSERT_NE(calling, nullptr);

    ZEL::UniquePtr<ZI_CMS_STREAM_VERIFY_RECORD> owner;
    std::int32_t flagWord = 0;
    std::int64_t result = -1;
    auto command = [&](std::int32_t code, std::int64_t number, void* data) {
        result = -1;
        return zi_cms_stream_signed_top_ctrl(top, owner, &flagWord, code, number, data, &result);
    };
    EXPECT_EQ(zi_cms_stream_verify_with_record(calling, object, nullptr), Z_ERR_NULL_ARG);
    ASSERT_TRUE(command(ZI_CMS_STREAM_CTRL_TRUSTED, 0, nullptr));
    EXPECT_EQ(result, 0);
    ASSERT_TRUE(command(ZI_CMS_STREAM_CTRL_TRUSTED, 0, store));
    EXPECT_EQ(result, 1);
    ASSERT_NE(owner.get(), nullptr);
    const ZI_CMS_STREAM_VERIFY_RECORD* record = owner.get();
    EXPECT_EQ(zi_cms_stream_verify_with_record(calling, object, record), Z_ERR_NOT_FOUND);
    ASSERT_TRUE(command(ZI_CMS_STREAM_CTRL_PARAMS, 0, params));
    EXPECT_EQ(result, 1);
    EXPECT_EQ(zi_cms_stream_verify_with_record(calling, object, record), 0);

    struct Seen {
        Z_BIO* top = nullptr;
        Z_BIO* calling = nullptr;
        std::int32_t type = 0;
        void* argument = nullptr;
        int calls = 0;
        int answer = 0;
    } seen;
    ZI_CMS_STREAM_VERIFY_HOOK hook{[](Z_BIO* t, Z_BIO* c, std::int32_t type, void* argument) {
                                       auto* s = static_cast<Seen*>(argument);
                                       *s = {t, c, type, argument, s->calls + 1, s->answer};
                                       return s->answer;
                                   },
                                   &seen};
    ASSERT_TRUE(command(ZI_CMS_STREAM_CTRL_VERIFY_HOOK, 0, &hook));
    EXPECT_EQ(result, 1);
    EXPECT_EQ(zi_cms_stream_verify_with_record(calling, object, record), 0);
    EXPECT_EQ(seen.calls, 1);
    EXPECT_EQ(seen.top, top);
    EXPECT_EQ(seen.calling, calling);
    EXPECT_EQ(seen.type, static_cast<std::int32_t>(ZI_CMS_SIGNED_DATA));
    EXPECT_EQ(seen.argument, &seen);
    seen.answer = Z_ERR_FAILED;
    EXPECT_EQ(zi_cms_stream_verify_with_record(calling, object, record), Z_ERR_FAILED);
    Z_CERT_STORE* trusted = store;
    Z_VERIFY_PARAMS* chosen = params;
    EXPECT_EQ(zi_cms_stream_select_verification(calling, &owner->state, &trusted, &chosen), Z_ERR_FAILED);
    EXPECT_EQ(trusted, nullptr);
    EXPECT_EQ(chosen, nullptr);
    EXPECT_EQ(zi_cms_stream_select_verification(calling, nullptr, &trusted, &chosen), Z_ERR_NULL_ARG);

    // An untrusted signer does not pass because the hook agreed.
    seen.answer = 0;
    std::vector<std::string> strangerArgs = signerArgs(stranger);
    strangerArgs.push_back("-nodetach");
    const Octets untrusted = opensslSign(content, strangerArgs);
    void* other = newContent(ZI_CMS_SIGNED_DATA);
    ASSERT_TRUE(read(other, untrusted, untrusted.size(), 4096, verifying(false)).ok);
    EXPECT_EQ(zi_cms_stream_verify_with_record(calling, other, record), Z_ERR_FAILED);

    const std::vector<std::tuple<std::int32_t, std::int64_t, std::int32_t>> flags = {
        {ZI_CMS_STREAM_CTRL_VERIFY, 0, ZI_CMS_STREAM_SKIP_VERIFY},
        {ZI_CMS_STREAM_CTRL_VERIFY, 1, 0},
        {ZI_CMS_STREAM_CTRL_NO_DIGESTS_TO_OBJECT, 0, ZI_CMS_STREAM_NO_DIGESTS_TO_OBJECT},
        {ZI_CMS_STREAM_CTRL_VERIFY, 0, ZI_CMS_STREAM_NO_DIGESTS_TO_OBJECT | ZI_CMS_STREAM_SKIP_VERIFY},
        {ZI_CMS_STREAM_CTRL_NO_DIGESTS_TO_OBJECT, 7, ZI_CMS_STREAM_SKIP_VERIFY},
    };
    for (const auto& [code, number, expected] : flags) {
        ASSERT_TRUE(command(code, number, nullptr));
        EXPECT_EQ(result, 1);
        EXPECT_EQ(flagWord, expected);
    }
    EXPECT_FALSE(command(ZI_CMS_STREAM_CTRL_FINISH, 0, nullptr));
    owner.reset();
    static_cast<void>(Z_BIO_free(top));
    static_cast<void>(Z_BIO_free(calling));
}

// The same commands sent to a top-level stream over SignedData reach a real read: the hook runs
// once, from the signed-data reader, with the top-level stream, 2 and its argument, before the
// signers are checked; its failure fails the read even for a trusted signer, and its consent
// does not pass an untrusted one.
TEST_F(CmsStreamSignedTest, HookOnTheTopLevelStreamRunsDuringARead) {
    const Octets content = octetsOf("content read under a hook");
    auto sign = [&](std::vector<std::string> args) {
        args.push_back("-nodetach");
        return opensslSign(content, args);
    };
    const Octets trusted = sign(signerArgs(alice));
    const Octets untrusted = sign(signerArgs(stranger));
    struct Seen {
        Z_BIO* top = nullptr;
        const Z_BIO_METHOD* calling = nullptr;
        std::int32_t type = 0;
        void* argument = nullptr;
        int calls = 0;
        int answer = 0;
    };
    struct Case {
        const char* name;
        const Octets* message;
        int answer;
        bool accepted;
    };
    const std::vector<Case> cases = {
        {"hook agrees, trusted signer", &trusted, 0, true},
        {"hook refuses, trusted signer", &trusted, Z_ERR_FAILED, false},
        {"hook agrees, untrusted signer", &untrusted, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Seen seen;
        seen.answer = c.answer;
        ZI_CMS_STREAM_VERIFY_HOOK hook{[](Z_BIO* t, Z_BIO* calling, std::int32_t type, void* argument) {
                                           auto* s = static_cast<Seen*>(argument);
                                           s->top = t;
                                           s->calling = calling != nullptr ? calling->method : nullptr;
                                           s->type = type;
                                           s->argument = argument;
                                           ++s->calls;
                                           return s->answer;
                                       },
                                       &seen};
        Z_BIO* topSeen = nullptr;
        const StreamResult got = read(newContent(ZI_CMS_SIGNED_DATA), *c.message, 1, 16, [&](Z_BIO* top) {
            topSeen = top;
            verifying()(top);
            ASSERT_EQ(Z_BIO_ctrl(top, ZI_CMS_STREAM_CTRL_VERIFY_HOOK, 0, &hook), 1);
        });
        EXPECT_EQ(got.ok, c.accepted);
        if (got.ok) {
            EXPECT_EQ(got.bytes, content);
        }
        EXPECT_EQ(seen.calls, 1);
        EXPECT_EQ(seen.top, topSeen);
        EXPECT_EQ(seen.calling, zi_cms_signed_read_method());
        EXPECT_EQ(seen.type, static_cast<std::int32_t>(ZI_CMS_SIGNED_DATA));
        EXPECT_EQ(seen.argument, &seen);
    }
    // With verification switched off the hook has nothing to decide and is not asked.
    Seen quiet;
    ZI_CMS_STREAM_VERIFY_HOOK never{[](Z_BIO*, Z_BIO*, std::int32_t, void* argument) {
                                        ++static_cast<Seen*>(argument)->calls;
                                        return static_cast<int>(Z_ERR_FAILED);
                                    },
                                    &quiet};
    const StreamResult off = read(newContent(ZI_CMS_SIGNED_DATA), untrusted, 1, 16, [&](Z_BIO* top) {
        verifying(false)(top);
        ASSERT_EQ(Z_BIO_ctrl(top, ZI_CMS_STREAM_CTRL_VERIFY_HOOK, 0, &never), 1);
    });
    EXPECT_TRUE(off.ok);
    EXPECT_EQ(quiet.calls, 0);
}

// While the content passes, the chain under the signed-data writer holds one digest stream per
// digest algorithm of the object and then the encoding filter; the digest streams are gone once
// the message is finished, and what was written verifies with openssl.
TEST_F(CmsStreamSignedTest, ContentPassesDigestStreamsAndTheEncoder) {
    const Octets content = pattern(9000);
    void* object = signedObject({&alice});
    SinkState sink;
    Z_BIO* below = newSink(&sink);
    Z_BIO* top = topOver(object);
    ASSERT_NE(below, nullptr);
    ASSERT_NE(top, nullptr);
    zi_cms_stream_push(top, below);
    ASSERT_EQ(Z_BIO_ctrl(top, ZI_CMS_STREAM_CTRL_CONTENT_INFO, 0, nullptr), 1);
    int n = -1;
    for (int tries = 0; tries < kRetryLimit && n <= 0; ++tries) n = Z_BIO_write(top, content.data(), 5000);
    ASSERT_GT(n, 0);
    std::int32_t algorithms = 0;
    ASSERT_EQ(Z_CMS_get_info(object, ZI_SIGNED_INFO_DIGEST_COUNT, &algorithms), 0);
    ASSERT_GE(algorithms, 1);
    // top -> signed writer -> digest stream(s) -> encoder -> sink
    Z_BIO* writer = top->next;
    ASSERT_NE(writer, nullptr);
    EXPECT_STREQ(writer->method->name, "cms signed data write");
    Z_BIO* at = writer->next;
    for (std::int32_t i = 0; i < algorithms; ++i) {
        ASSERT_NE(at, nullptr);
        EXPECT_EQ(at->method->type, Z_BIO_TYPE_DIGEST);
        at = at->next;
    }
    ASSERT_NE(at, nullptr);
    EXPECT_STREQ(at->method->name, "OP encode");
    EXPECT_EQ(at->next, below);
    std::size_t done = static_cast<std::size_t>(n);
    for (int tries = 0; tries < kRetryLimit && done < content.size(); ++tries) {
        const int more = Z_BIO_write(top, content.data() + done, static_cast<std::int32_t>(content.size() - done));
        if (more > 0) done += static_cast<std::size_t>(more);
    }
    ASSERT_EQ(done, content.size());
    std::int64_t finished = -1;
    for (int tries = 0; tries < kRetryLimit && finished < 0; ++tries) {
        finished = Z_BIO_ctrl(top, ZI_CMS_STREAM_CTRL_FINISH, 0, nullptr);
    }
    EXPECT_EQ(finished, 0);
    for (Z_BIO* s = writer->next; s != nullptr; s = s->next) EXPECT_NE(s->method->type, Z_BIO_TYPE_DIGEST);
    static_cast<void>(Z_BIO_free(top));
    static_cast<void>(Z_BIO_free(below));
    // Without the ContentInfo the message is the SignedData alone: openssl reads it as PKCS #7
    // content of a ContentInfo it is put into.
    Octets wrapped = {0x30, 0x80, 0x06, 0x09, 0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x07, 0x02, 0xa0, 0x80};
    wrapped.insert(wrapped.end(), sink.data.begin(), sink.data.end());
    wrapped.insert(wrapped.end(), {0, 0, 0, 0});
    EXPECT_EQ(hexOf(opensslVerify(wrapped)), hexOf(content));
}

}  // namespace
}  // namespace zel::test
