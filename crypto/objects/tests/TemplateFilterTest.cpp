// The structure filters "OP encode" and "OP decode" over streams that take and hand out a
// few bytes at a time: a structure streamed through them in pieces of every size from 1 to
// 17 bytes comes out as the one-shot template codec gives it and as OpenSSL made it, and a
// streamed content (a constructed OCTET STRING of indefinite length between a header and a
// trailer) comes out as pyasn1 reads it and round trips through both filters. The filters'
// resource items and their state names through the resource list.

#include "objects/bio_template.h"

#include "TestStreams.h"
#include "BuiltInListFixture.h"
#include "asn1/tmpl_engine.h"
#include "asn1/tmpl_programs.h"
#include "asn1/tmpl_stream.h"
#include "asn1/tmpl_words.h"
#include "harness/Bytes.h"
#include "harness/Process.h"
#include "harness/TempDir.h"
#include "ZEL/Scoped.h"
#include "lookup/bio_resource.h"
#include "lookup/lib_ctx_internal.h"

#include "z_err.h"
#include "z_global.h"
#include "z_lib_ctx.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace {

using namespace zel::test;
using namespace zi_tmpl;

constexpr std::uint32_t kIndefinite = kConstructed | 0x02;
constexpr std::uint32_t partDone() { return word(0x02, 0, 0, 0x10); }  // raises the engine's part bit 0x1000
constexpr std::int32_t kHeaderParent = 50;

// SEQUENCE { OID from (50, 1), [0] { OCTET STRING, constructed and indefinite, of the
// written content } , INTEGER from (50, 2) }: header, content and trailer parts.
constexpr std::uint32_t kStreamEncode[] = {
    word(0x32, 0, kSequence, kIndefinite), childMode(),
    buildFromItem(kOid, kHeaderParent, 1),
    word(0x36, 0, kIndefinite), childMode(),
    word(0x32, 0, kOctetString, kIndefinite),
    partDone(),
    childMode(), word(0x32, 0, kOctetString, 0), word(0x3A),  // one segment per written chunk
    up(),
    partDone(),
    up(), buildInteger(kHeaderParent, 2),
    0,
};
constexpr std::uint32_t kStreamDecode[] = {
    expect(kSequence), down(),
    expect(kOid), storeContent(kHeaderParent, 1), next(),
    expectContext(0), down(),
    word(0x60, kOctetString, kConstructed, kConstructed),
    partDone(),
    word(0x40, 71, 0, 0),  // the content into the caller's buffer
    partDone(),
    up(), next(),
    expect(kInteger), storeContent(kHeaderParent, 2),
    0,
};

// The items the streamed-content programs write around the content: the OID (50, 1) and
// the trailing INTEGER (50, 2).
void addHeaderAndTrailer(Z_NODE_TREE* tree, const Bytes& oidContent, const Bytes& trailer) {
    ASSERT_EQ(zi_node_tree_add(tree, kHeaderParent, 1, kOid, oidContent.data(),
                               static_cast<std::int32_t>(oidContent.size()), ZI_ITEM_COPY), 0);
    ASSERT_EQ(zi_node_tree_add(tree, kHeaderParent, 2, kInteger, trailer.data(), static_cast<std::int32_t>(trailer.size()),
                               ZI_ITEM_COPY), 0);
}

using ItemKey = std::tuple<int, int>;
using Items = std::map<ItemKey, std::pair<int, Bytes>>;

// Every item of a tree: its tag and bytes (an integer item's value as 4 bytes).
Items itemsOf(const Z_NODE_TREE* tree) {
    Items items;
    for (std::int32_t i = 0; i < tree->count; ++i) {
        const Z_ITEM* item = tree->items[i];
        Bytes bytes;
        if (item->data != nullptr) {
            bytes.assign(item->data, item->data + item->length);
        } else {
            for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<std::uint8_t>(item->length >> shift));
        }
        items[{item->parentId, item->id}] = {item->tag, bytes};
    }
    return items;
}

std::string describe(const Items& items) {
    std::string text;
    for (const auto& [key, value] : items) {
        text += "(" + std::to_string(std::get<0>(key)) + "," + std::to_string(std::get<1>(key)) + ") tag " +
                std::to_string(value.first) + " " + toHex(value.second) + "\n";
    }
    return text;
}

Bytes opensslDer(const std::vector<std::string>& args, const std::string& input = {}) {
    const std::string out = runOpenssl(args, input);
    return Bytes(out.begin(), out.end());
}

class StructureFilters : public BuiltInListTest {
protected:

    static ZEL::UniquePtr<Z_NODE_TREE> newTree() { return ZEL::UniquePtr<Z_NODE_TREE>(zi_node_tree_new(testMemory())); }

    Z_BIO* filter(std::uint32_t flags, Z_NODE_TREE* tree, const std::uint32_t* program) {
        Z_BIO* stream = nullptr;
        EXPECT_EQ(zi_bio_new_from_resource(lib, testMemory(), 0, Z_BIO_TYPE_TEMPLATE, flags, tree, &stream), 0);
        if (stream != nullptr) {
            EXPECT_EQ(Z_BIO_ctrl(stream, ZI_BIO_CTRL_SET_PROGRAM, 0, const_cast<std::uint32_t*>(program)), 1);
        }
        return stream;
    }

    // "OP decode" over a source that hands out `data` in pieces.
    struct DecodeChain {
        SourceState source;
        Z_BIO* from = nullptr;
        Z_BIO* decoder = nullptr;
        ~DecodeChain() {
            Z_BIO_free(decoder);
            Z_BIO_free(from);
        }
    };
    void decodeChain(DecodeChain* c, const Bytes& data, std::size_t piece, bool stall, Z_NODE_TREE* tree,
                     const std::uint32_t* program) {
        c->source.data = data;
        c->source.chunk = piece;
        c->source.stall = stall;
        c->from = newSource(&c->source);
        c->decoder = filter(ZI_BIO_DECODE_FLAGS, tree, program);
        chain(c->decoder, c->from);
    }

    // Reads through the decode filter until its end; content handed out is returned. A
    // read failure without a retry request stops with `failed` set.
    static Bytes readAll(Z_BIO* top, std::size_t room, bool* failed = nullptr) {
        Bytes out;
        std::vector<std::uint8_t> buffer(room);
        for (int guard = 0; guard < 200000; ++guard) {
            const int n = Z_BIO_read(top, buffer.data(), static_cast<std::int32_t>(room));
            if (n == 0) return out;
            if (n < 0) {
                if (Z_BIO_should_retry(top) != 0 || (top->flags & ZI_BIO_FLAG_PART_DONE)) continue;
                if (failed != nullptr) {
                    *failed = true;
                } else {
                    ADD_FAILURE() << "a read failed";
                }
                return out;
            }
            out.insert(out.end(), buffer.begin(), buffer.begin() + n);
        }
        ADD_FAILURE() << "the reads did not end";
        return out;
    }

    // Writes the content in pieces (offering the same piece again after a -1) and finishes.
    static void writeAll(Z_BIO* top, const Bytes& data, std::size_t piece) {
        std::size_t offset = 0;
        int guard = 0;
        while (offset < data.size() && ++guard < 200000) {
            const std::size_t n = std::min(piece, data.size() - offset);
            const int written = Z_BIO_write(top, data.data() + offset, static_cast<std::int32_t>(n));
            if (written > 0) {
                ASSERT_LE(static_cast<std::size_t>(written), n);
                offset += static_cast<std::size_t>(written);
            } else {
                ASSERT_TRUE(Z_BIO_should_retry(top) != 0 || (top->flags & ZI_BIO_FLAG_PART_DONE)) << "a write failed";
            }
        }
        // Without content the first write (of nothing) starts the structure.
        if (data.empty()) {
            const int started = Z_BIO_write(top, data.data(), 0);
            ASSERT_TRUE(started >= 0 || Z_BIO_should_retry(top) != 0 || (top->flags & ZI_BIO_FLAG_PART_DONE));
        }
        for (;;) {
            ASSERT_LT(++guard, 200000) << "finishing did not end";
            const std::int64_t answer = Z_BIO_ctrl(top, ZI_BIO_CTRL_TMPL_FINISH, 0, nullptr);
            if (answer >= 0 && !(top->flags & ZI_BIO_FLAG_PART_DONE)) break;
            ASSERT_TRUE(Z_BIO_should_retry(top) != 0 || (top->flags & ZI_BIO_FLAG_PART_DONE)) << "finishing failed";
        }
    }

};

TEST_F(StructureFilters, ResourceItemsGiveTheFiltersAndNameTheirStates) {
    struct ItemCase {
        std::int32_t subtype;
        std::uint32_t flags;
        const char* name;
        bool namesStates;
    };
    const ItemCase cases[] = {
        {ZI_BIO_SUBTYPE_CIPHER, ZI_BIO_CIPHER_WRITE_FLAGS, "z_cr cipher write", false},
        {ZI_BIO_SUBTYPE_CIPHER, ZI_BIO_CIPHER_READ_FLAGS, "z_cr cipher read", false},
        {Z_BIO_TYPE_TEMPLATE, ZI_BIO_DECODE_FLAGS, "OP decode", true},
        {Z_BIO_TYPE_TEMPLATE, ZI_BIO_ENCODE_FLAGS, "OP encode", true},
        {Z_BIO_TYPE_TEMPLATE, ZI_BIO_CONVERTER_FLAGS, "OP DER converter", true},
    };
    for (const ItemCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Z_BIO_METHOD* method = nullptr;
        ASSERT_EQ(zi_lib_ctx_get_resource_data(lib, ZI_RES_BIO_METHOD, c.subtype, c.flags, nullptr, &method), 0);
        EXPECT_STREQ(method->name, c.name);
        ZiBioStateNameFn name = nullptr;
        const int rc = zi_lib_ctx_get_resource_func(lib, ZI_RES_BIO_METHOD, c.subtype, c.flags, nullptr, &name);
        EXPECT_EQ(rc == 0 && name != nullptr, c.namesStates);
    }

    // Command 152 names states through the list: the template filters' names, and the
    // converter's own.
    const ZEL::UniquePtr<Z_NODE_TREE> tree = newTree();
    Z_BIO* decoder = filter(ZI_BIO_DECODE_FLAGS, tree.get(), zi_tmpl_program_rsa_public_key());
    Z_BIO* converter = nullptr;
    ASSERT_EQ(zi_bio_new_from_resource(lib, testMemory(), 0, Z_BIO_TYPE_TEMPLATE, ZI_BIO_CONVERTER_FLAGS, nullptr,
                                       &converter), 0);
    struct NameCase {
        Z_BIO* stream;
        std::int32_t state;
        std::int32_t size;
        const char* text;
        std::int64_t answer;
    };
    const NameCase names[] = {
        {decoder, 0x49, 40, "READ_CONTENT (write)", 1},
        {decoder, 0x88, 8, "READ_HE", 0},
        {decoder, 0x12, 40, "WRITE_TRAILER", 0},
        {converter, 0x29, 40, "DER_CONVERTED (read)", 1},
        {converter, 0x88, 40, "", 0},
    };
    for (const NameCase& c : names) {
        char text[40] = {};
        ZI_BIO_STATE_NAME_BUFFER buffer{c.size, text};
        EXPECT_EQ(Z_BIO_ctrl(c.stream, ZI_BIO_CTRL_STATE_NAME, c.state, &buffer), c.answer) << c.state;
        EXPECT_STREQ(text, c.text);
    }
    Z_BIO_free(decoder);
    Z_BIO_free(converter);
}

// A CMS filter above a coder is told whether it sits inside a ContentInfo and must hear 1 back;
// the coder answers that itself, whatever the stream below it says to a command it does not know.
TEST_F(StructureFilters, BothCodersAnswerTheContentInfoCommandThemselves) {
    const ZEL::UniquePtr<Z_NODE_TREE> tree = newTree();
    for (const std::uint32_t flags : {ZI_BIO_ENCODE_FLAGS, ZI_BIO_DECODE_FLAGS}) {
        Z_BIO* coder = filter(flags, tree.get(), kStreamEncode);
        SinkState sink;
        Z_BIO* below = newSink(&sink);
        ASSERT_EQ(Z_BIO_ctrl(below, ZI_BIO_CTRL_CONTENT_INFO, 1, nullptr), 0) << "the sink knows the command";
        chain(coder, below);
        EXPECT_EQ(Z_BIO_ctrl(coder, ZI_BIO_CTRL_CONTENT_INFO, 0, nullptr), 1) << flags;
        EXPECT_EQ(Z_BIO_ctrl(coder, ZI_BIO_CTRL_CONTENT_INFO, 1, nullptr), 1) << flags;
        Z_BIO_free(coder);
        Z_BIO_free(below);
    }
}

TEST_F(StructureFilters, EncodeFinishBeforeAnyWriteAnswersMinusOne) {
    const ZEL::UniquePtr<Z_NODE_TREE> tree = newTree();
    Z_BIO* encoder = filter(ZI_BIO_ENCODE_FLAGS, tree.get(), kStreamEncode);
    SinkState sink;
    Z_BIO* below = newSink(&sink);
    chain(encoder, below);
    EXPECT_EQ(Z_BIO_ctrl(encoder, ZI_BIO_CTRL_TMPL_FINISH, 0, nullptr), -1);
    EXPECT_EQ(encoder->flags, 0);
    EXPECT_TRUE(sink.data.empty());
    Z_BIO_free(encoder);
    Z_BIO_free(below);
}

struct KeyStructure {
    std::string name;
    Bytes der;
    const std::uint32_t* decode;
    const std::uint32_t* encode;  // or null
};

class StructureFiltersOverKeys : public StructureFilters {
protected:
    static void SetUpTestSuite() {
        TempDir dir;
        const std::string rsa = (dir / "rsa.pem").string();
        const std::string rsa3 = (dir / "rsa3.pem").string();
        const std::string ec = (dir / "ec.pem").string();
        runOpenssl({"genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:1024", "-out", rsa});
        runOpenssl({"genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:1024", "-pkeyopt",
                    "rsa_keygen_primes:3", "-out", rsa3});
        runOpenssl({"genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256", "-out", ec});
        auto& s = keys();
        s.push_back({"RSAPrivateKey, two primes", opensslDer({"rsa", "-traditional", "-outform", "DER", "-in", rsa}),
                     zi_tmpl_program_rsa_private_key(), nullptr});
        s.push_back({"RSAPrivateKey, three primes", opensslDer({"rsa", "-traditional", "-outform", "DER", "-in", rsa3}),
                     zi_tmpl_program_rsa_private_key(), nullptr});
        for (const std::string& key : {rsa, ec}) {
            const std::string label = key == rsa ? "RSA" : "EC";
            s.push_back({label + " PrivateKeyInfo",
                         opensslDer({"pkcs8", "-topk8", "-nocrypt", "-outform", "DER", "-in", key}),
                         zi_tmpl_program_pkcs8_decode(), zi_tmpl_program_pkcs8_encode()});
            s.push_back({label + " SubjectPublicKeyInfo",
                         opensslDer({"pkey", "-pubout", "-outform", "DER", "-in", key}), zi_tmpl_program_spki_decode(),
                         nullptr});
        }
    }
    static std::vector<KeyStructure>& keys() {
        static std::vector<KeyStructure> s;
        return s;
    }
};

TEST_F(StructureFiltersOverKeys, DecodingInPiecesFillsTheTreeAsTheOneShotDecoderDoes) {
    int round = 0;
    for (const KeyStructure& key : keys()) {
        const ZEL::UniquePtr<Z_NODE_TREE> expected = newTree();
        std::int32_t consumed = 0;
        ASSERT_EQ(zi_asn1_decode(key.decode, expected.get(), key.der.data(), static_cast<std::int32_t>(key.der.size()),
                                 &consumed, testMemory()), 0) << key.name;
        const Items want = itemsOf(expected.get());
        ASSERT_FALSE(want.empty());
        for (std::size_t piece = 1; piece <= 17; ++piece) {
            ++round;
            SCOPED_TRACE(key.name + ", pieces of " + std::to_string(piece));
            const ZEL::UniquePtr<Z_NODE_TREE> got = newTree();
            DecodeChain c;
            decodeChain(&c, key.der, piece, round % 2 == 0, got.get(), key.decode);
            EXPECT_TRUE(readAll(c.decoder, 1 + round % 17).empty());
            EXPECT_EQ(describe(itemsOf(got.get())), describe(want));
        }
    }
}

TEST_F(StructureFiltersOverKeys, EncodingInPiecesGivesOpensslsBytesAsTheOneShotEncoderDoes) {
    int round = 0;
    for (const KeyStructure& key : keys()) {
        if (key.encode == nullptr) continue;
        const ZEL::UniquePtr<Z_NODE_TREE> tree = newTree();
        std::int32_t consumed = 0;
        ASSERT_EQ(zi_asn1_decode(key.decode, tree.get(), key.der.data(), static_cast<std::int32_t>(key.der.size()),
                                 &consumed, testMemory()), 0);
        std::vector<std::uint8_t> oneShot(key.der.size() + 16);
        std::int32_t length = 0;
        ASSERT_EQ(zi_asn1_encode(key.encode, tree.get(), oneShot.data(), &length,
                                 static_cast<std::int32_t>(oneShot.size()), testMemory()), 0);
        oneShot.resize(static_cast<std::size_t>(length));
        ASSERT_EQ(toHex(oneShot), toHex(key.der));
        for (std::size_t piece = 1; piece <= 17; ++piece) {
            ++round;
            SCOPED_TRACE(key.name + ", the next stream takes " + std::to_string(piece));
            SinkState sink;
            sink.chunk = piece;
            sink.stall = round % 2 == 1;
            Z_BIO* below = newSink(&sink);
            Z_BIO* encoder = filter(ZI_BIO_ENCODE_FLAGS, tree.get(), key.encode);
            chain(encoder, below);
            writeAll(encoder, {}, 1);
            EXPECT_EQ(toHex(sink.data), toHex(key.der));
            Z_BIO_free(encoder);
            Z_BIO_free(below);
        }
    }
}

// pyasn1 reads the BER the encoder wrote: the OID, the content and the trailing INTEGER.
constexpr const char* kReadStreamed = R"(
import sys
from pyasn1.codec.ber import decoder
data = bytes.fromhex(sys.stdin.read().strip())
value, rest = decoder.decode(data)
assert not rest
oid = value[0]
content = bytes(value[1])
number = int(value[2])
print(str(oid))
print(content.hex())
print(number)
)";

TEST_F(StructureFilters, StreamedContentRoundTripsThroughBothFiltersAndReadsAsPyasn1ReadsIt) {
    const Bytes oidContent = fromHex("2a864886f70d010701");  // 1.2.840.113549.1.7.1
    const Bytes trailer = fromHex("0102");
    int round = 0;
    for (std::size_t contentLength : {0u, 1u, 9u, 17u, 130u, 600u}) {
        for (std::size_t piece = 1; piece <= 17; ++piece) {
            ++round;
            SCOPED_TRACE(std::to_string(contentLength) + " bytes of content, pieces of " + std::to_string(piece));
            const Bytes content = randomBytes(contentLength, 500 + round);
            const ZEL::UniquePtr<Z_NODE_TREE> tree = newTree();
            addHeaderAndTrailer(tree.get(), oidContent, trailer);
            SinkState sink;
            sink.chunk = 1 + (round * 7) % 17;
            sink.stall = round % 3 == 0;
            Z_BIO* below = newSink(&sink);
            Z_BIO* encoder = filter(ZI_BIO_ENCODE_FLAGS, tree.get(), kStreamEncode);
            chain(encoder, below);
            writeAll(encoder, content, piece);
            Z_BIO_free(encoder);
            Z_BIO_free(below);
            if (piece == 1 || piece == 16) {
                const std::string fields = runPython(kReadStreamed, toHex(sink.data));
                EXPECT_EQ(fields, "1.2.840.113549.1.7.1\n" + toHex(content) + "\n258\n") << toHex(sink.data);
            }

            const ZEL::UniquePtr<Z_NODE_TREE> decoded = newTree();
            DecodeChain c;
            decodeChain(&c, sink.data, piece, round % 2 == 0, decoded.get(), kStreamDecode);
            EXPECT_EQ(toHex(readAll(c.decoder, 1 + (round * 5) % 17)), toHex(content));
            const Items items = itemsOf(decoded.get());
            EXPECT_EQ(toHex(items.at({kHeaderParent, 1}).second), toHex(oidContent));
            ASSERT_TRUE(items.count({kHeaderParent, 2}));
            EXPECT_EQ(toHex(items.at({kHeaderParent, 2}).second), toHex(trailer));
        }
    }
}

// The state callback sees each filter enter its states in order: the writer's header,
// content and trailer, the reader's header, content and trailer, each code marked with the
// operation; callbacks report entry with result 1, and the end with the result.
TEST_F(StructureFilters, TheStateCallbackFollowsBothFiltersThroughTheirStates) {
    struct Seen {
        std::vector<std::int32_t> states;  // codes on entry, repeats dropped
        int calls = 0;
    };
    const auto record = [](Z_BIO*, std::int32_t type, std::int32_t state, std::int32_t result, std::int32_t,
                           void* user) -> int {
        auto* seen = static_cast<Seen*>(user);
        ++seen->calls;
        EXPECT_EQ(type, Z_BIO_TYPE_TEMPLATE);
        if (result == 1 && (seen->states.empty() || seen->states.back() != state)) seen->states.push_back(state);
        return 1;
    };
    const Bytes oidContent = fromHex("2a864886f70d010701");
    const Bytes trailer = fromHex("05");
    const ZEL::UniquePtr<Z_NODE_TREE> tree = newTree();
    addHeaderAndTrailer(tree.get(), oidContent, trailer);
    SinkState sink;
    sink.chunk = 5;
    Z_BIO* below = newSink(&sink);
    Z_BIO* encoder = filter(ZI_BIO_ENCODE_FLAGS, tree.get(), kStreamEncode);
    chain(encoder, below);
    Seen written;
    ZI_BIO_STATE_CALLBACK callback{record, &written};
    ASSERT_EQ(Z_BIO_ctrl(encoder, ZI_BIO_CTRL_SET_STATE_CALLBACK, 0, &callback), 1);
    ZI_BIO_STATE_CALLBACK back{};
    ASSERT_EQ(Z_BIO_ctrl(encoder, ZI_BIO_CTRL_GET_STATE_CALLBACK, 0, &back), 1);
    EXPECT_EQ(back.user, &written);
    writeAll(encoder, randomBytes(40, 9), 7);
    const std::vector<std::int32_t> writer = {0x50, 0x51, 0x91, 0x92};  // header and content in writes,
    EXPECT_EQ(written.states, writer);                                 // content and trailer in finishes
    Z_BIO_free(encoder);
    Z_BIO_free(below);

    const ZEL::UniquePtr<Z_NODE_TREE> decoded = newTree();  // outlives the filter over it
    DecodeChain c;
    decodeChain(&c, sink.data, 3, false, decoded.get(), kStreamDecode);
    Seen read;
    callback = {record, &read};
    ASSERT_EQ(Z_BIO_ctrl(c.decoder, ZI_BIO_CTRL_SET_STATE_CALLBACK, 0, &callback), 1);
    EXPECT_EQ(readAll(c.decoder, 16).size(), 40u);
    const std::vector<std::int32_t> reader = {0x28, 0x29, 0x2A};
    EXPECT_EQ(read.states, reader);
    EXPECT_GT(read.calls, 2 * static_cast<int>(read.states.size()));
}

// A definite-length OCTET STRING handed out as content: over as many reads as it takes.
TEST_F(StructureFilters, DefiniteContentIsHandedOutOverSmallReads) {
    const std::uint32_t program[] = {
        expect(kSequence), down(), expect(kOctetString), partDoneStop(), word(0x40, 71, 0, 0), partDoneStop(),
        next(), expect(kInteger), storeContent(kHeaderParent, 2), 0,
    };
    const Bytes content = randomBytes(300, 12);
    Bytes der = fromHex("3082012f04820128");
    der.insert(der.end(), content.begin(), content.end() - 4);  // 296 bytes of content
    der.insert(der.end(), {0x02, 0x01, 0x07});
    ASSERT_EQ(der.size(), 4u + 0x12f);
    for (std::size_t room : {1u, 5u, 64u}) {
        const ZEL::UniquePtr<Z_NODE_TREE> tree = newTree();
        DecodeChain c;
        decodeChain(&c, der, 7, true, tree.get(), program);
        EXPECT_EQ(toHex(readAll(c.decoder, room)), toHex(Bytes(content.begin(), content.end() - 4))) << room;
        EXPECT_EQ(toHex(itemsOf(tree.get()).at({kHeaderParent, 2}).second), "07");
    }
}

// Command 101 reads the header alone: the header's items are there before any content is
// read, and the reads then hand out the content.
TEST_F(StructureFilters, TheHeaderCommandReadsUpToTheContent) {
    const Bytes whole =
        fromHex("3080" "06092a864886f70d010701" "a080" "2480" "0403616263" "040164" "0000" "0000" "020102" "0000");
    const ZEL::UniquePtr<Z_NODE_TREE> tree = newTree();
    DecodeChain c;
    decodeChain(&c, whole, 3, true, tree.get(), kStreamDecode);
    EXPECT_EQ(Z_BIO_ctrl(c.decoder, ZI_BIO_CTRL_READ_HEADER, 0, nullptr), -1);
    EXPECT_EQ(c.decoder->num, ZI_BIO_STATE_READ_HEADER);
    for (int guard = 0; guard < 100 && c.decoder->num == ZI_BIO_STATE_READ_HEADER; ++guard) {
        EXPECT_EQ(Z_BIO_ctrl(c.decoder, ZI_BIO_CTRL_READ_HEADER, 0, nullptr), -1);
    }
    ASSERT_EQ(c.decoder->num, ZI_BIO_STATE_READ_CONTENT);
    EXPECT_EQ(toHex(itemsOf(tree.get()).at({kHeaderParent, 1}).second), "2a864886f70d010701");
    EXPECT_EQ(itemsOf(tree.get()).count({kHeaderParent, 2}), 0u);
    EXPECT_EQ(toHex(readAll(c.decoder, 2)), "61626364");
    EXPECT_EQ(toHex(itemsOf(tree.get()).at({kHeaderParent, 2}).second), "02");
}

// Input that ends inside the structure is a failure, not the end of the content.
TEST_F(StructureFilters, InputEndingInsideTheStructureFailsTheRead) {
    const Bytes whole = fromHex("3080" "06092a864886f70d010701" "a080" "2480" "0403616263" "0000" "0000" "020102" "0000");
    for (std::size_t cut : std::vector<std::size_t>{5, 20, 26, whole.size() - 1}) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        const ZEL::UniquePtr<Z_NODE_TREE> tree = newTree();
        DecodeChain c;
        decodeChain(&c, Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut)), 4, false, tree.get(),
                    kStreamDecode);
        bool failed = false;
        static_cast<void>(readAll(c.decoder, 8, &failed));
        EXPECT_TRUE(failed);
    }
}

// ---- content streamed out of a declared element, members kept, the element's end ----

// BER pieces the table below is built from: the expected content of each case is the bytes
// the input was made of, not anything the decoder produced.
Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
// A definite header of `tag` around `content` (lengths below 64 KiB).
Bytes definite(std::uint8_t tag, const Bytes& content) {
    Bytes out{tag};
    if (content.size() < 0x80) {
        out.push_back(static_cast<std::uint8_t>(content.size()));
    } else {
        out.insert(out.end(), {0x82, static_cast<std::uint8_t>(content.size() >> 8), static_cast<std::uint8_t>(content.size())});
    }
    return cat({out, content});
}
Bytes indefinite(std::uint8_t tag, const Bytes& content) { return cat({{tag, 0x80}, content, {0x00, 0x00}}); }

const Bytes kOidBytes = fromHex("2a864886f70d010701");

// SEQUENCE { OID to (50, 1), [0] whose content is streamed out raw }.
constexpr std::uint32_t kRawExplicit[] = {
    streamContent(1, kContextClass, 0, ZI_TMPL_STREAM_RAW),
    expect(kSequence), down(), expect(kOid), storeContent(kHeaderParent, 1), next(),
    expectContext(0), partDone(), word(0x40, 71, 0, 0), partDone(), up(), 0,
};
// The same with the contents of the OCTET STRING pieces inside [0] streamed out.
constexpr std::uint32_t kOctetsExplicit[] = {
    streamContent(1, kContextClass, 0, ZI_TMPL_STREAM_OCTETS),
    expect(kSequence), down(), expect(kOid), storeContent(kHeaderParent, 1), next(),
    expectContext(0), partDone(), word(0x40, 71, 0, 0), partDone(), up(), 0,
};
// A root OCTET STRING, primitive or constructed, streamed out as it arrives.
constexpr std::uint32_t kOctetsRoot[] = {
    streamContent(0, 0, kOctetString, ZI_TMPL_STREAM_OCTETS),
    word(0x60, kOctetString, 0, 0), partDone(), word(0x40, 71, 0, 0), partDone(), 0,
};
// SEQUENCE { INTEGER to (50, 1), [0] { two members, each whole to (50, 10) and (50, 11) },
// [0]'s content to (50, 31), SET whole to (50, 30) }: members of a SET OF kept in the tree.
constexpr std::uint32_t kMembers[] = {
    expect(kSequence), down(), expect(kInteger), storeContent(kHeaderParent, 1), next(),
    expectContext(0), storeContent(kHeaderParent, 31), down(), storeWhole(kHeaderParent, 10), next(),
    storeWhole(kHeaderParent, 11), up(), next(), expect(kSet), storeWhole(kHeaderParent, 30), 0,
};

struct ContentCase {
    const char* name;
    const std::uint32_t* program;
    Bytes input;
    Bytes content;                        // what the reads hand out
    std::map<ItemKey, Bytes> items;       // what the tree holds afterwards
};

std::vector<ContentCase> contentCases() {
    const Bytes inner = definite(0x30, fromHex("020105"));
    const Bytes nested = indefinite(0x30, cat({fromHex("020105"), indefinite(0x24, fromHex("0401aa")), fromHex("0500")}));
    const Bytes big = definite(0x04, randomBytes(296, 3));
    const Bytes oid = definite(0x06, kOidBytes);
    const Bytes piecesA = randomBytes(40, 4), piecesB = randomBytes(3, 5), longOctets = randomBytes(300, 6);
    const Bytes pieces = indefinite(0x24, cat({definite(0x04, piecesA), indefinite(0x24, definite(0x04, piecesB))}));
    const Bytes memberA = definite(0x30, fromHex("020107"));
    const Bytes memberB = indefinite(0x30, definite(0x04, fromHex("abcd")));
    const Bytes members = cat({memberA, memberB});
    const Bytes set = definite(0x31, fromHex("0500"));
    const std::map<ItemKey, Bytes> oidItem = {{{kHeaderParent, 1}, kOidBytes}};
    return {
        {"raw, definite", kRawExplicit, definite(0x30, cat({oid, definite(0xa0, inner)})), inner, oidItem},
        {"raw, indefinite", kRawExplicit, indefinite(0x30, cat({oid, indefinite(0xa0, nested)})), nested, oidItem},
        {"raw, indefinite around definite", kRawExplicit, indefinite(0x30, cat({oid, indefinite(0xa0, big)})), big,
         oidItem},
        {"raw, definite across windows", kRawExplicit, definite(0x30, cat({oid, definite(0xa0, big)})), big, oidItem},
        {"raw, empty", kRawExplicit, indefinite(0x30, cat({oid, definite(0xa0, {})})), {}, oidItem},
        {"octets, pieces in [0]", kOctetsExplicit, indefinite(0x30, cat({oid, indefinite(0xa0, pieces)})),
         cat({piecesA, piecesB}), oidItem},
        {"octets, primitive in [0]", kOctetsExplicit, definite(0x30, cat({oid, definite(0xa0, big)})),
         Bytes(big.begin() + 4, big.end()), oidItem},
        {"octets, primitive root", kOctetsRoot, definite(0x04, longOctets), longOctets, {}},
        {"octets, constructed root", kOctetsRoot, pieces, cat({piecesA, piecesB}), {}},
        {"members kept", kMembers, indefinite(0x30, cat({fromHex("020109"), indefinite(0xa0, members), set})), {},
         {{{kHeaderParent, 1}, fromHex("09")},
          {{kHeaderParent, 10}, memberA},
          {{kHeaderParent, 11}, memberB},
          {{kHeaderParent, 31}, members},
          {{kHeaderParent, 30}, set}}},
    };
}

// What one decoding gave: the content, the tree, the states the filter went through.
struct Decoded {
    Bytes content;
    Items items;
    std::vector<std::int32_t> states;
};

int recordState(Z_BIO*, std::int32_t, std::int32_t state, std::int32_t result, std::int32_t, void* user) {
    auto* states = static_cast<std::vector<std::int32_t>*>(user);
    if (result == 1 && (states->empty() || states->back() != state)) states->push_back(state);
    return 1;
}

// A structure fed whole and fed a byte at a time (with stalls), read into buffers of one byte and
// of 64: the same content and tree, the ones the input was built from, and the states in order.
TEST_F(StructureFilters, DeclaredContentAndKeptMembersComeOutTheSameWhateverTheInputsCut) {
    for (const ContentCase& c : contentCases()) {
        SCOPED_TRACE(c.name);
        std::vector<Decoded> runs;
        for (const auto& [piece, stall, room] : {std::tuple{c.input.size(), false, std::size_t{64}},
                                                 std::tuple{std::size_t{1}, true, std::size_t{1}},
                                                 std::tuple{std::size_t{1}, false, std::size_t{64}},
                                                 std::tuple{c.input.size(), true, std::size_t{1}}}) {
            const ZEL::UniquePtr<Z_NODE_TREE> tree = newTree();
            DecodeChain chainOf;
            decodeChain(&chainOf, c.input, piece, stall, tree.get(), c.program);
            Decoded run;
            ZI_BIO_STATE_CALLBACK callback{recordState, &run.states};
            ASSERT_EQ(Z_BIO_ctrl(chainOf.decoder, ZI_BIO_CTRL_SET_STATE_CALLBACK, 0, &callback), 1);
            run.content = readAll(chainOf.decoder, room);
            run.items = itemsOf(tree.get());
            runs.push_back(run);
        }
        EXPECT_EQ(toHex(runs[0].content), toHex(c.content));
        Items expected;
        for (const auto& [key, bytes] : c.items) {
            ASSERT_TRUE(runs[0].items.count(key)) << std::get<1>(key);
            EXPECT_EQ(toHex(runs[0].items.at(key).second), toHex(bytes)) << std::get<1>(key);
        }
        for (std::size_t i = 1; i < runs.size(); ++i) {
            EXPECT_EQ(toHex(runs[i].content), toHex(runs[0].content)) << i;
            EXPECT_EQ(describe(runs[i].items), describe(runs[0].items)) << i;
        }
        // A read enters a state once per call, so how many show depends on the cut; their order
        // does not: header, (content,) trailer.
        for (const Decoded& run : runs) {
            ASSERT_FALSE(run.states.empty());
            EXPECT_EQ(run.states.front(), 0x28);
            EXPECT_LE(run.states.back(), 0x2A);
            EXPECT_TRUE(std::is_sorted(run.states.begin(), run.states.end()));
        }
    }
}

// Two structures back to back on one stream: the decoder stops at the end of the first (what it
// read ahead stays in its window), and after a new program (command 148) it decodes the second.
TEST_F(StructureFilters, TheDecoderStopsAtTheEndOfItsElementAndTheNextProgramReadsOn) {
    const std::uint32_t integerProgram[] = {expect(kInteger), storeContent(kHeaderParent, 2), 0};
    for (const ContentCase& c : contentCases()) {
        SCOPED_TRACE(c.name);
        const Bytes second = fromHex("0203010203");
        for (std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{4096}}) {
            const ZEL::UniquePtr<Z_NODE_TREE> tree = newTree();
            DecodeChain chainOf;
            decodeChain(&chainOf, cat({c.input, second}), piece, piece == 7, tree.get(), c.program);
            EXPECT_EQ(toHex(readAll(chainOf.decoder, 16)), toHex(c.content)) << piece;
            ASSERT_EQ(Z_BIO_ctrl(chainOf.decoder, ZI_BIO_CTRL_SET_PROGRAM, 0, const_cast<std::uint32_t*>(integerProgram)),
                      1);
            EXPECT_EQ(readAll(chainOf.decoder, 16).size(), 0u);
            const Items items = itemsOf(tree.get());
            ASSERT_TRUE(items.count({kHeaderParent, 2})) << piece;
            EXPECT_EQ(toHex(items.at({kHeaderParent, 2}).second), "010203");
        }
    }
}

// Content that is an encoding of its own (not an OCTET STRING) written inside [0]: the chunks go
// out bare, so the bytes are the same however the writes cut it, the structure is the one built
// around it by hand, and the decoder's raw [0] hands the same content back.
TEST_F(StructureFilters, BareContentIsWrittenAsItStandsAndReadBackRaw) {
    constexpr std::uint32_t kBareEncode[] = {
        word(0x32, 0, kSequence, kIndefinite), childMode(), buildFromItem(kOid, kHeaderParent, 1),
        word(0x36, 0, kIndefinite), partDone(), childMode(), bareContent(), word(0x3A), up(), partDone(), 0,
    };
    const Bytes content = cat({indefinite(0x30, cat({fromHex("020105"), definite(0x04, randomBytes(200, 8))})),
                               definite(0x31, fromHex("0500"))});
    const Bytes expected =
        indefinite(0x30, cat({definite(0x06, kOidBytes), indefinite(0xa0, content)}));
    for (std::size_t piece : {std::size_t{1}, std::size_t{7}, content.size()}) {
        SCOPED_TRACE(piece);
        const ZEL::UniquePtr<Z_NODE_TREE> tree = newTree();
        ASSERT_EQ(zi_node_tree_add(tree.get(), kHeaderParent, 1, kOid, kOidBytes.data(),
                                   static_cast<std::int32_t>(kOidBytes.size()), ZI_ITEM_COPY), 0);
        SinkState sink;
        sink.chunk = 5;
        Z_BIO* below = newSink(&sink);
        Z_BIO* encoder = filter(ZI_BIO_ENCODE_FLAGS, tree.get(), kBareEncode);
        chain(encoder, below);
        writeAll(encoder, content, piece);
        Z_BIO_free(encoder);
        Z_BIO_free(below);
        EXPECT_EQ(toHex(sink.data), toHex(expected));

        const ZEL::UniquePtr<Z_NODE_TREE> decoded = newTree();
        DecodeChain c;
        decodeChain(&c, sink.data, piece, false, decoded.get(), kRawExplicit);
        EXPECT_EQ(toHex(readAll(c.decoder, 9)), toHex(content));
    }
}

}  // namespace
