// The frame of the CMS streams, the ContentInfo filters and the Data filters: the state printer,
// the ContentInfo write buffer, ContentInfos back to back, output that does not depend on how the
// bytes are cut, and messages of the openssl command read a byte at a time.

#include "CmsStreamFixture.h"

#include "asn1/tmpl_engine.h"
#include "base/global.h"
#include "dispatch/providers.h"
#include "lookup/bio_resource.h"
#include "lookup/lib_ctx_internal.h"
#include "pkix/cms/stream/cms_stream_templates.h"
#include "streams/bio_filters.h"
#include "streams/bio_handlers.h"

#include <atomic>
#include <cstring>
#include <thread>
#include <tuple>

namespace zel::test {
namespace {

Octets pattern(std::size_t size) {
    Octets out(size);
    for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<std::uint8_t>((i * 131 + 7) % 251);
    return out;
}

class CmsStreamDataTest : public CmsStreamTest {
protected:
    // openssl cms -data_create over `content`; `streamed` asks for indefinite lengths.
    Octets opensslData(const Octets& content, bool streamed) {
        const std::string in = file("data.bin", content);
        std::vector<std::string> args = {"cms", "-data_create", "-binary", "-in", in, "-outform", "DER"};
        if (streamed) {
            args.push_back("-stream");
            args.push_back("-indef");
        }
        return opensslOut(args);
    }
    // openssl cms -data_out: the content of a Data message as openssl reads it.
    Octets opensslContent(const Octets& message) {
        const std::string in = file("message.der", message);
        return opensslOut({"cms", "-data_out", "-inform", "DER", "-in", in});
    }
};

// The expected texts are those the printer's definition gives for the codes.
TEST_F(CmsStreamDataTest, PrinterTable) {
    struct Case {
        const char* name;
        std::int32_t code;
        std::int32_t size;
        const char* text;
        std::int64_t answer;
    };
    const std::vector<Case> cases = {
        {"INIT read, 4 bytes", 0x20, 4, "INI", 0},
        {"INIT read, 32 bytes", 0x20, 32, "INIT (read)", 1},
        {"bare state", ZI_CMS_STREAM_WRITE, 32, "WRITE", 0},
        {"write header write", ZI_CMS_STREAM_WRITE_HEADER | 0x40, 32, "WRITE_HEADER (write)", 1},
        {"write trailer ctrl", ZI_CMS_STREAM_WRITE_TRAILER | 0x80, 32, "WRITE_TRAILER (ctrl)", 1},
        {"suffix cut", 0x20 | ZI_CMS_STREAM_READ_HEADER, 14, "READ_HEADER (", 0},
        {"one byte short", 0x20 | ZI_CMS_STREAM_READ, 11, "READ (read", 0},
        {"exact fit with its zero", 0x20 | ZI_CMS_STREAM_READ, 12, "READ (read)", 1},
        {"unknown state", 0x20 | 5, 32, "", 0},
        {"no direction", 0x60 | ZI_CMS_STREAM_READ, 32, "READ", 0},
    };
    void* data = newContent(ZI_CMS_DATA);
    Z_BIO* writer = topOver(data);
    ASSERT_NE(writer, nullptr);
    Z_BIO* filter = filterOver(zi_cms_data_read_method(), data);
    ASSERT_NE(filter, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        char buffer[32];
        std::memset(buffer, 'x', sizeof buffer);
        ZI_BIO_STATE_NAME_BUFFER out{c.size, buffer};
        EXPECT_EQ(Z_BIO_ctrl(filter, ZI_BIO_CTRL_STATE_NAME, c.code, &out), c.answer);
        if (*c.text != 0) EXPECT_STREQ(buffer, c.text);
        else EXPECT_TRUE(buffer[0] == 'x' || buffer[0] == 0);
    }
    // The top-level stream's own states.
    char buffer[32];
    ZI_BIO_STATE_NAME_BUFFER out{32, buffer};
    EXPECT_EQ(Z_BIO_ctrl(writer, ZI_BIO_CTRL_STATE_NAME, 0x20 | ZI_CMS_STREAM_READ_DONE, &out), 1);
    EXPECT_STREQ(buffer, "DONE (read)");
    EXPECT_EQ(Z_BIO_ctrl(writer, ZI_BIO_CTRL_STATE_NAME, 0x20 | ZI_CMS_STREAM_READ_HEADER, &out), 0);
    static_cast<void>(Z_BIO_free(filter));
    static_cast<void>(Z_BIO_free(writer));
}

// A 16-byte write buffer: three writes of 10 take 10, 6 and 10; the inner filter receives one
// 16-byte piece while writing and the rest at the finish.
TEST_F(CmsStreamDataTest, WriteBufferTable) {
    void* data = newContent(ZI_CMS_DATA);
    SinkState sink;
    sink.chunk = 1 << 20;
    Z_BIO* below = newSink(&sink);
    Z_BIO* top = topOver(data);
    ASSERT_NE(top, nullptr);
    zi_cms_stream_push(top, below);
    ASSERT_EQ(Z_BIO_ctrl(top, ZI_CMS_STREAM_CTRL_BUFFER_SIZE, 16, nullptr), 1);
    const Octets content = pattern(30);
    const std::vector<int> expected = {10, 6, 10};
    std::size_t at = 0;
    for (int want : expected) {
        const int written = Z_BIO_write(top, content.data() + at, 10);
        EXPECT_EQ(written, want);
        at += static_cast<std::size_t>(written);
    }
    ASSERT_EQ(at, 26u);
    ASSERT_EQ(Z_BIO_write(top, content.data() + at, 4), 4);
    EXPECT_EQ(finish(top), 0);
    // After the chain exists, command 117 goes on down instead of being kept.
    EXPECT_EQ(Z_BIO_ctrl(top, ZI_CMS_STREAM_CTRL_BUFFER_SIZE, 4096, nullptr), 1);
    static_cast<void>(Z_BIO_free(top));
    static_cast<void>(Z_BIO_free(below));
    EXPECT_EQ(hexOf(opensslContent(sink.data)), hexOf(content));
}

// What openssl reads back from our Data messages, and the same bytes whatever the cut.
TEST_F(CmsStreamDataTest, WrittenMessagesAreTheSameWhateverTheCut) {
    for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{4095}, std::size_t{4096}, std::size_t{10000}}) {
        SCOPED_TRACE(size);
        const Octets content = pattern(size);
        void* data = newContent(ZI_CMS_DATA);
        const StreamResult whole = write(data, content, content.size() + 1);
        ASSERT_TRUE(whole.ok);
        const StreamResult bytewise = write(data, content, 1, 1);
        ASSERT_TRUE(bytewise.ok);
        EXPECT_EQ(hexOf(bytewise.bytes), hexOf(whole.bytes));
        const StreamResult buffered = write(data, content, 7, 3, [](Z_BIO* top) {
            ASSERT_EQ(Z_BIO_ctrl(top, ZI_CMS_STREAM_CTRL_BUFFER_SIZE, 100, nullptr), 1);
        });
        ASSERT_TRUE(buffered.ok);
        EXPECT_EQ(hexOf(opensslContent(whole.bytes)), hexOf(content));
        EXPECT_EQ(hexOf(opensslContent(buffered.bytes)), hexOf(content));
        // The bare Data content (command 161 with 0) is the OCTET STRING inside the ContentInfo.
        const StreamResult bare = write(data, content, 5, 1 << 20, [](Z_BIO* top) {
            ASSERT_EQ(Z_BIO_ctrl(top, ZI_CMS_STREAM_CTRL_CONTENT_INFO, 0, nullptr), 1);
        });
        ASSERT_TRUE(bare.ok);
        const std::size_t headerSize = 15;  // 30 80 06 09 <9 bytes> a0 80
        ASSERT_GT(whole.bytes.size(), headerSize + 4);
        EXPECT_EQ(hexOf(bare.bytes),
                  hexOf(Octets(whole.bytes.begin() + headerSize, whole.bytes.end() - 4)));
    }
}

// openssl's messages, streamed and in DER, read in one piece and one byte at a time.
TEST_F(CmsStreamDataTest, OpensslMessagesReadWholeAndByteByByte) {
    for (std::size_t size : {std::size_t{0}, std::size_t{11}, std::size_t{5000}, std::size_t{70000}}) {
        const Octets content = pattern(size);
        for (bool streamed : {false, true}) {
            if (size == 0 && streamed) continue;  // openssl does not stream an empty content
            SCOPED_TRACE(std::to_string(size) + (streamed ? " streamed" : " DER"));
            const Octets message = opensslData(content, streamed);
            ASSERT_FALSE(message.empty());
            void* data = newContent(ZI_CMS_DATA);
            const StreamResult whole = read(data, message, message.size(), 1 << 16);
            ASSERT_TRUE(whole.ok);
            EXPECT_EQ(hexOf(whole.bytes), hexOf(content));
            const StreamResult bytewise = read(data, message, 1, 1);
            ASSERT_TRUE(bytewise.ok);
            EXPECT_EQ(hexOf(bytewise.bytes), hexOf(content));
            // A source that never asks for a retry sees none asked of its reader either, however
            // small the reads: each gives data or the end.
            const StreamResult oneByteReads = read(data, message, message.size(), 1);
            ASSERT_TRUE(oneByteReads.ok);
            EXPECT_EQ(hexOf(oneByteReads.bytes), hexOf(content));
            EXPECT_EQ(whole.retries, 0);
            EXPECT_EQ(bytewise.retries, 0);
            EXPECT_EQ(oneByteReads.retries, 0);
            const StreamResult stalled = read(data, message, 3, 5, [](Z_BIO*) {}, 0, true);
            ASSERT_TRUE(stalled.ok);
            EXPECT_EQ(hexOf(stalled.bytes), hexOf(content));
        }
    }
}

// A bare Data content (command 161 with 0 on the top-level stream): an OCTET STRING of either form
// and length, read whole, a byte at a time and with stalls, gives the octets it was built from.
// The Data filters answer 161 themselves. Run in one piece, the Data decoding template puts a
// primitive string's octets at (112, 17).
TEST_F(CmsStreamDataTest, BareDataReadsTheSameWhateverTheCut) {
    const Octets a = pattern(3000), b = octetsOf("tail");
    const auto header = [](std::uint8_t tag, std::size_t length) {
        if (length < 0x80) return Octets{tag, static_cast<std::uint8_t>(length)};
        return Octets{tag, 0x82, static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)};
    };
    const auto join = [](std::initializer_list<Octets> parts) {
        Octets out;
        for (const Octets& p : parts) out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    const Octets pieces = join({header(0x04, a.size()), a, header(0x04, b.size()), b});
    const std::vector<std::pair<const char*, Octets>> cases = {
        {"primitive", join({header(0x04, a.size()), a})},
        {"empty", header(0x04, 0)},
        {"constructed, indefinite", join({{0x24, 0x80}, pieces, {0x00, 0x00}})},
        {"constructed, definite", join({header(0x24, pieces.size()), pieces})},
    };
    const Octets joined = join({a, b});
    for (const auto& [name, message] : cases) {
        SCOPED_TRACE(name);
        const Octets expected = message.size() <= 2 ? Octets{} : (message[0] == 0x04 ? a : joined);
        const auto bare = [](Z_BIO* top) { ASSERT_EQ(Z_BIO_ctrl(top, ZI_CMS_STREAM_CTRL_CONTENT_INFO, 0, nullptr), 1); };
        void* data = newContent(ZI_CMS_DATA);
        for (const auto& [chunk, room, stall] : {std::tuple{message.size(), std::size_t{1} << 16, false},
                                                 std::tuple{std::size_t{1}, std::size_t{1}, false},
                                                 std::tuple{std::size_t{3}, std::size_t{5}, true}}) {
            const StreamResult got = read(data, message, chunk, room, bare, 0, stall);
            ASSERT_TRUE(got.ok) << chunk;
            EXPECT_EQ(hexOf(got.bytes), hexOf(expected)) << chunk;
        }
    }
    for (const Z_BIO_METHOD* method : {zi_cms_data_read_method(), zi_cms_data_write_method()}) {
        Z_BIO* filter = filterOver(method, newContent(ZI_CMS_DATA));
        ASSERT_NE(filter, nullptr);
        EXPECT_EQ(Z_BIO_ctrl(filter, ZI_CMS_STREAM_CTRL_CONTENT_INFO, 0, nullptr), 1) << method->name;
        static_cast<void>(Z_BIO_free(filter));
    }
    Z_NODE_TREE* tree = zi_node_tree_new(testMemory());
    const Octets primitive = join({header(0x04, b.size()), b});
    std::int32_t consumed = 0;
    ASSERT_EQ(zi_asn1_decode(zi_cms_data_dec_template(), tree, primitive.data(), static_cast<std::int32_t>(primitive.size()),
                             &consumed, testMemory()),
              0);
    Z_ITEM* item = nullptr;
    ASSERT_EQ(zi_node_tree_find(tree, 112, 17, nullptr, &item, 0), 0);
    EXPECT_EQ(Octets(item->data, item->data + item->length), b);
    zi_node_tree_free(tree);
}

// Two ContentInfos on one stream: the first read that answers 0 ends the first content, the next
// read starts on the second header, and the stream's end after it answers 0 again.
TEST_F(CmsStreamDataTest, TwoContentInfosBackToBack) {
    const Octets first = octetsOf("first message");
    const Octets second = pattern(6000);
    Octets both = opensslData(first, true);
    const Octets der = opensslData(second, false);
    both.insert(both.end(), der.begin(), der.end());
    for (std::size_t chunk : {std::size_t{1}, both.size()}) {
        SCOPED_TRACE(chunk);
        SourceState source;
        source.data = both;
        source.chunk = chunk;
        Z_BIO* below = newSource(&source);
        Z_BIO* reader = filterOver(zi_cms_content_read_method(), nullptr);
        ASSERT_NE(reader, nullptr);
        zi_cms_stream_push(reader, below);
        const StreamResult one = readAll(reader, chunk == 1 ? 1 : 4096);
        ASSERT_TRUE(one.ok);
        EXPECT_EQ(one.bytes, first);
        const StreamResult two = readAll(reader, chunk == 1 ? 1 : 4096);
        ASSERT_TRUE(two.ok);
        EXPECT_EQ(hexOf(two.bytes), hexOf(second));
        const StreamResult none = readAll(reader, 16);
        EXPECT_TRUE(none.ok);
        EXPECT_TRUE(none.bytes.empty());
        static_cast<void>(Z_BIO_free(reader));
        static_cast<void>(Z_BIO_free(below));
    }
}

// A reader told to expect SignedData refuses a Data ContentInfo; one that expects nothing reads it.
TEST_F(CmsStreamDataTest, ExpectedContentType) {
    const Octets message = opensslData(octetsOf("abc"), true);
    for (std::int64_t type : {std::int64_t{0}, std::int64_t{ZI_CMS_DATA}, std::int64_t{ZI_CMS_SIGNED_DATA}}) {
        SCOPED_TRACE(type);
        SourceState source;
        source.data = message;
        source.chunk = message.size();
        Z_BIO* below = newSource(&source);
        Z_BIO* reader = filterOver(zi_cms_content_read_method(), nullptr);
        ASSERT_NE(reader, nullptr);
        ASSERT_EQ(Z_BIO_ctrl(reader, ZI_CMS_STREAM_CTRL_CONTENT_TYPE, type, nullptr), 1);
        zi_cms_stream_push(reader, below);
        const StreamResult got = readAll(reader, 64);
        EXPECT_EQ(got.ok, type != ZI_CMS_SIGNED_DATA);
        if (got.ok) {
            EXPECT_EQ(got.bytes, octetsOf("abc"));
            // The content type read stays in the node tree at (112, 23).
            Z_ITEM* oid = nullptr;
            ASSERT_EQ(zi_node_tree_find(trees.back(), 112, 23, nullptr, &oid, 0), 0);
            EXPECT_EQ(hexOf(Octets(oid->data, oid->data + oid->length)), "2a864886f70d010701");
        }
        static_cast<void>(Z_BIO_free(reader));
        static_cast<void>(Z_BIO_free(below));
    }
}

// Broken messages end in a failure, never in a clean end: every truncation of a streamed and of
// a DER message, lengths that do not add up, and a content type without a reading filter.
TEST_F(CmsStreamDataTest, BrokenMessagesFail) {
    const Octets content = pattern(300);
    for (bool streamed : {false, true}) {
        const Octets message = opensslData(content, streamed);
        for (std::size_t cut = 1; cut < message.size(); ++cut) {
            SCOPED_TRACE(std::to_string(cut) + (streamed ? " streamed" : " DER"));
            void* data = newContent(ZI_CMS_DATA);
            const StreamResult got = read(data, Octets(message.begin(), message.begin() + cut), 7, 64);
            EXPECT_FALSE(got.ok);
        }
    }
    struct Case {
        const char* name;
        std::string hex;
    };
    const std::vector<Case> cases = {
        {"sequence shorter than its parts", "300f06092a864886f70d010701a003040161"},
        {"[0] shorter than the string", "300f06092a864886f70d010701a002040161"},
        {"piece longer than its string", "301106092a864886f70d010701a0042402040161"},
        {"string of the wrong tag", "300f06092a864886f70d010701a0030c0161"},
        {"digestedData has no reader", "300f06092a864886f70d010705a003040161"},
        {"end-of-contents with a length", "3080" "06092a864886f70d010701" "a080" "0401610001"},
        {"length of five octets", "308506092a864886f70d010701a003040161"},
        {"high tag number", "1f80"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        void* data = newContent(ZI_CMS_DATA);
        const StreamResult got = read(data, fromHex(c.hex), 1, 1);
        EXPECT_FALSE(got.ok);
    }
}

// The event callback sees each operation before (result 1) and after it, with the state code.
TEST_F(CmsStreamDataTest, EventsReportEachOperation) {
    struct Seen {
        std::vector<std::int32_t> codes;
    } seen;
    ZI_BIO_STATE_CALLBACK events{[](Z_BIO*, std::int32_t type, std::int32_t code, std::int32_t, std::int32_t,
                                    void* user) {
                                     if (type == ZI_CMS_STREAM_TYPE_TOP) static_cast<Seen*>(user)->codes.push_back(code);
                                     return 1;
                                 },
                                 &seen};
    void* data = newContent(ZI_CMS_DATA);
    const StreamResult got = write(data, octetsOf("x"), 1, 1 << 20, [&](Z_BIO* top) {
        ASSERT_EQ(Z_BIO_ctrl(top, ZI_BIO_CTRL_SET_STATE_CALLBACK, 0, &events), 1);
    });
    ASSERT_TRUE(got.ok);
    // The first write reports under INIT, where it started; the finish under WRITE, in two
    // stages: the content closes (the caller is asked to call again), then the trailer.
    constexpr std::int32_t kFinish = 0x80 | ZI_CMS_STREAM_WRITE;
    ASSERT_GE(seen.codes.size(), 6u);
    EXPECT_EQ(seen.codes[0], 0x40);
    EXPECT_EQ(seen.codes[1], 0x40);
    EXPECT_EQ(seen.codes.size() % 2, 0u);  // each call before and after
    for (std::size_t i = 2; i < seen.codes.size(); ++i) EXPECT_EQ(seen.codes[i], kFinish) << i;
}

}  // namespace
}  // namespace zel::test

namespace zel::test {
namespace {

// A content type without a reading filter: the first read fails and the stream stays in INIT.
// A Data writer finished before anything was written has no message to complete.
TEST_F(CmsStreamDataTest, NoFilterAndNothingWritten) {
    void* tst = newContent(ZI_CMS_TST_INFO);
    SourceState source;
    source.data = opensslData(octetsOf("x"), false);
    Z_BIO* below = newSource(&source);
    Z_BIO* top = topOver(tst);
    zi_cms_stream_push(top, below);
    ASSERT_EQ(Z_BIO_ctrl(top, ZI_CMS_STREAM_CTRL_CONTENT_INFO, 0, nullptr), 1);
    std::uint8_t byte = 0;
    EXPECT_EQ(Z_BIO_read(top, &byte, 1), -1);
    EXPECT_EQ(top->num, ZI_CMS_STREAM_INIT);
    EXPECT_EQ(Z_BIO_should_retry(top), 0);
    static_cast<void>(Z_BIO_free(top));
    static_cast<void>(Z_BIO_free(below));

    SinkState sink;
    Z_BIO* out = newSink(&sink);
    Z_BIO* writer = filterOver(zi_cms_data_write_method(), nullptr);
    ASSERT_NE(writer, nullptr);
    zi_cms_stream_push(writer, out);
    EXPECT_EQ(Z_BIO_ctrl(writer, ZI_CMS_STREAM_CTRL_FINISH, 0, nullptr), -1);
    EXPECT_EQ(Z_BIO_should_retry(writer), 0);
    EXPECT_TRUE(sink.data.empty());
    static_cast<void>(Z_BIO_free(writer));
    static_cast<void>(Z_BIO_free(out));
}

// The nine methods are found in the library context's resource list under type 3100 by subtype
// and selection flags (names and flags as the stream table gives them), each with its printer; a
// top-level stream made from the list writes a Data message openssl reads.
TEST_F(CmsStreamDataTest, MethodsAndPrintersComeFromTheResourceList) {
    struct Case {
        std::int32_t subtype;
        std::uint32_t flags;
        const char* name;
        std::int32_t code;
        const char* printed;
    };
    const std::vector<Case> cases = {
        {534, 0x30000087, "cms bio", 0x2E, "DONE (read)"},
        {535, 0x400, "cms content read", 0x29, "READ (read)"},
        {535, 0x800, "cms content write", 0x51, "WRITE (write)"},
        {535, 0x10000001, "cms data read", 0x28, "READ_HEADER (read)"},
        {535, 0x20000001, "cms data write", 0x50, "WRITE_HEADER (write)"},
        {535, 0x10000002, "cms signed data read", 0x2A, "READ_TRAILER (read)"},
        {535, 0x20000002, "cms signed data write", 0x52, "WRITE_TRAILER (write)"},
        {535, 0x10000004, "cms enveloped data read", 0x2A, "READ_TRAILER (read)"},
        {535, 0x20000004, "cms enveloped data write", 0x92, "WRITE_TRAILER (ctrl)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Z_BIO_METHOD* method = nullptr;
        ASSERT_EQ(zi_lib_ctx_get_resource_data(lib, ZI_RES_BIO_METHOD, c.subtype, c.flags, nullptr, &method), 0);
        ASSERT_NE(method, nullptr);
        EXPECT_STREQ(method->name, c.name);
        EXPECT_EQ(method->type, c.subtype);
        ZiBioStateNameFn printer = nullptr;
        ASSERT_EQ(zi_lib_ctx_get_resource_func(lib, ZI_RES_BIO_METHOD, c.subtype, c.flags, nullptr, &printer), 0);
        ASSERT_NE(printer, nullptr);
        char text[32] = {};
        EXPECT_EQ(printer(c.code, sizeof text, text), 1);
        EXPECT_STREQ(text, c.printed);
    }
    const Octets content = fromHex("00112233445566778899aabbccddeeff0102");
    void* object = newContent(ZI_CMS_DATA);
    Z_BIO* top = nullptr;
    ASSERT_EQ(zi_bio_new_from_resource(lib, testMemory(), 0, 534, 0x30000087, object, &top), 0);
    SinkState sink;
    Z_BIO* below = newSink(&sink);
    ASSERT_NE(below, nullptr);
    zi_cms_stream_push(top, below);
    EXPECT_TRUE(writeAll(top, content, content.size()));
    EXPECT_EQ(finish(top), 0);
    static_cast<void>(Z_BIO_free(top));
    static_cast<void>(Z_BIO_free(below));
    EXPECT_EQ(hexOf(opensslContent(sink.data)), hexOf(content));
}

}  // namespace
}  // namespace zel::test

namespace zel::test {
namespace {

// Command 152 looks the printer up in the library context's resource list (the filter's own
// item, the top-level stream's item for its content type). The texts are those the printer's
// definition gives. Without a library context nothing is found: the top-level stream then
// answers 0 once and 1 ever after without printing, and the filters, which make their coder
// from the list, cannot be set up at all.
TEST_F(CmsStreamDataTest, PrinterLookupAndWhatAFailedLookupAnswers) {
    void* data = newContent(ZI_CMS_DATA);
    struct Case {
        const char* name;
        Z_BIO* stream;
        std::int32_t code;
        const char* found;                  // text with the list, or null when none is found
        std::vector<std::int64_t> answers;  // successive answers
    };
    Z_BIO* top = topOver(data);
    Z_BIO* topWithoutList = nullptr;
    ASSERT_EQ(zi_cms_stream_new(nullptr, testMemory(), 0, data, &topWithoutList), 0);
    const std::vector<Case> cases = {
        {"top-level", top, 0x20 | ZI_CMS_STREAM_READ_DONE, "DONE (read)", {1, 1}},
        {"top-level, no list", topWithoutList, 0x20, nullptr, {0, 1, 1}},
        {"content reader", filterOver(zi_cms_content_read_method(), data), 0x28, "READ_HEADER (read)", {1}},
        {"data reader", filterOver(zi_cms_data_read_method(), data), 0x29, "READ (read)", {1}},
        {"data writer", filterOver(zi_cms_data_write_method(), data), 0x52, "WRITE_TRAILER (write)", {1}},
        {"content writer", filterOver(zi_cms_content_write_method(), data), 0x91, "WRITE (ctrl)", {1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(c.stream, nullptr);
        for (std::size_t i = 0; i < c.answers.size(); ++i) {
            char text[32];
            std::memset(text, 'x', sizeof text);
            ZI_BIO_STATE_NAME_BUFFER out{sizeof text, text};
            EXPECT_EQ(Z_BIO_ctrl(c.stream, ZI_BIO_CTRL_STATE_NAME, c.code, &out), c.answers[i]) << i;
            if (c.found != nullptr) {
                EXPECT_STREQ(text, c.found);
            } else {
                EXPECT_EQ(text[0], 'x') << "nothing is printed";
            }
        }
    }
    for (const Case& c : cases) static_cast<void>(Z_BIO_free(c.stream));
    // The filters make their DER coding filter from the list at set-up: without one they refuse.
    for (const Z_BIO_METHOD* method : {zi_cms_content_read_method(), zi_cms_data_read_method(),
                                       zi_cms_content_write_method(), zi_cms_data_write_method()}) {
        EXPECT_EQ(filterOver(method, data, nullptr), nullptr) << method->name;
    }
}

// Command 146 gives a filter another node tree, and its coder with it: a ContentInfo writer
// writes the contentType OID of the tree it was given last. Without data or state it answers 0.
TEST_F(CmsStreamDataTest, TheNodeTreeCanBeReplaced) {
    void* data = newContent(ZI_CMS_DATA);
    Z_BIO* writer = filterOver(zi_cms_content_write_method(), data);
    ASSERT_NE(writer, nullptr);
    // A tree whose contentType is signedData (1.2.840.113549.1.7.2).
    Z_NODE_TREE* other = zi_node_tree_new(testMemory());
    trees.push_back(other);
    const Octets signedOid = fromHex("2a864886f70d010702");
    ASSERT_EQ(zi_node_tree_add(other, 112, 23, 6, signedOid.data(), static_cast<std::int32_t>(signedOid.size()),
                               ZI_ITEM_COPY),
              0);
    EXPECT_EQ(Z_BIO_ctrl(writer, ZI_CMS_STREAM_CTRL_SET_TREE, 0, nullptr), 0);
    EXPECT_EQ(Z_BIO_ctrl(writer, ZI_CMS_STREAM_CTRL_SET_TREE, 0, other), 1);
    SinkState sink;
    sink.chunk = 1 << 20;
    Z_BIO* below = newSink(&sink);
    zi_cms_stream_push(writer, below);
    const Octets one = octetsOf("x");
    EXPECT_TRUE(writeAll(writer, one, 1));
    EXPECT_EQ(hexOf(Octets(sink.data.begin(), sink.data.begin() + 15)),
              "3080"
              "06092a864886f70d010702"
              "a080");
    static_cast<void>(Z_BIO_free(writer));
    static_cast<void>(Z_BIO_free(below));

    Z_BIO* bare = Z_BIO_new(zi_cms_data_write_method(), testMemory());
    EXPECT_EQ(Z_BIO_ctrl(bare, ZI_CMS_STREAM_CTRL_SET_TREE, 0, other), 0);
    static_cast<void>(Z_BIO_free(bare));
}

// Command 117 before the first write is kept for the ContentInfo writer: its buffer holds the
// content back (the stream below sees only the ContentInfo header, where without it the Data
// header follows at once). After the first write the code goes down to the writer, which
// refuses to change a buffer that holds bytes until they are drained (command 11); the
// message stays whole.
TEST_F(CmsStreamDataTest, BufferSizeBeforeAndAfterTheFirstWrite) {
    const Octets content = pattern(100);
    const std::string header =
        "3080"
        "06092a864886f70d010701"
        "a080";
    for (bool buffered : {true, false}) {
        SCOPED_TRACE(buffered);
        void* data = newContent(ZI_CMS_DATA);
        SinkState sink;
        sink.chunk = 1 << 20;
        Z_BIO* below = newSink(&sink);
        Z_BIO* top = topOver(data);
        zi_cms_stream_push(top, below);
        if (buffered) {
            ASSERT_EQ(Z_BIO_ctrl(top, ZI_CMS_STREAM_CTRL_BUFFER_SIZE, 4096, nullptr), 1);
        }
        ASSERT_TRUE(writeAll(top, content, content.size()));
        EXPECT_EQ(hexOf(sink.data), buffered ? header : header + "2480");
        if (buffered) {
            EXPECT_EQ(Z_BIO_ctrl(top, ZI_CMS_STREAM_CTRL_BUFFER_SIZE, 16, nullptr), 0);
            EXPECT_EQ(Z_BIO_ctrl(top, ZI_CMS_STREAM_CTRL_DRAIN, 0, nullptr), 0);
            EXPECT_EQ(Z_BIO_ctrl(top, ZI_CMS_STREAM_CTRL_BUFFER_SIZE, 16, nullptr), 1);
        }
        ASSERT_TRUE(writeAll(top, content, 7));
        EXPECT_EQ(finish(top), 0);
        static_cast<void>(Z_BIO_free(top));
        static_cast<void>(Z_BIO_free(below));
        Octets twice = content;
        twice.insert(twice.end(), content.begin(), content.end());
        EXPECT_EQ(hexOf(opensslContent(sink.data)), hexOf(twice));
    }
}

// A ContentInfo writer whose stream below takes one byte at a time, finished before any content
// was written: the header is completed and the message finished without content, rather than
// refused half-written.
TEST_F(CmsStreamDataTest, FinishingWhileTheHeaderIsStillGoingOut) {
    void* data = newContent(ZI_CMS_DATA);
    const StreamResult empty = write(data, Octets{}, 1, 1);
    ASSERT_TRUE(empty.ok);
    EXPECT_EQ(hexOf(empty.bytes),
              "3080"
              "06092a864886f70d010701"
              "a080"
              "2480"
              "0000"
              "0000"
              "0000");
    EXPECT_TRUE(opensslContent(empty.bytes).empty());
}

// The process-wide list of stream extra-data handlers is registered once: threads that ask for
// it at the same moment on a fresh registry all get the one that was registered first (the
// others free their own; the leak checker sees any that is not).
TEST(CmsStreamHandlerList, FirstRegistrationWins) {
    Z_GLOBAL_cleanup();
    ASSERT_EQ(Z_GLOBAL_init(), 0);
    constexpr int kThreads = 8;
    std::vector<Z_STACK*> got(kThreads, nullptr);
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            ready.fetch_add(1);
            while (ready.load() < kThreads) std::this_thread::yield();
            got[static_cast<std::size_t>(i)] = zi_bio_method_list_get();
        });
    }
    for (std::thread& t : threads) t.join();
    ASSERT_NE(got[0], nullptr);
    for (Z_STACK* list : got) EXPECT_EQ(list, got[0]);
    EXPECT_EQ(zi_global_get(8), got[0]);
    Z_GLOBAL_cleanup();
    ASSERT_EQ(Z_GLOBAL_init(), 0);
}

}  // namespace
}  // namespace zel::test

namespace zel::test {
namespace {

// Commands 156 and 162 of the top-level stream set the content object's content-encryption
// algorithm (info 1017) and inner content type (info 1046); a content object without them
// refuses with 0.
TEST_F(CmsStreamDataTest, AlgorithmAndInnerContentTypeReachTheContentObject) {
    void* enveloped = newContent(ZI_CMS_ENVELOPED_DATA);
    Z_BIO* top = topOver(enveloped);
    ASSERT_NE(top, nullptr);
    constexpr std::int64_t kAlgorithm = 37;
    EXPECT_EQ(Z_BIO_ctrl(top, ZI_CMS_STREAM_CTRL_CONTENT_ALGORITHM, kAlgorithm, nullptr), 1);
    EXPECT_EQ(Z_BIO_ctrl(top, ZI_CMS_STREAM_CTRL_CONTENT_TYPE, ZI_CMS_TST_INFO, nullptr), 1);
    std::int32_t algorithm = 0;
    std::int32_t type = 0;
    ASSERT_EQ(Z_CMS_get_info(enveloped, 1017, &algorithm), 0);
    ASSERT_EQ(Z_CMS_get_info(enveloped, 1046, &type), 0);
    EXPECT_EQ(algorithm, kAlgorithm);
    EXPECT_EQ(type, static_cast<std::int32_t>(ZI_CMS_TST_INFO));
    static_cast<void>(Z_BIO_free(top));

    Z_BIO* data = topOver(newContent(ZI_CMS_DATA));
    EXPECT_EQ(Z_BIO_ctrl(data, ZI_CMS_STREAM_CTRL_CONTENT_ALGORITHM, kAlgorithm, nullptr), 0);
    static_cast<void>(Z_BIO_free(data));
}

}  // namespace
}  // namespace zel::test

namespace zel::test {
namespace {

// A stand-in content filter whose answer to command 161 the test sets; it takes any set-up and
// reads and writes nothing.
std::int64_t bareFormAnswer = 0;
std::int64_t standInCtrl(Z_BIO* stream, std::int32_t command, std::int64_t, void*) {
    if (command == Z_BIO_CTRL_FILTER_INIT) {
        stream->init = 1;
        return 1;
    }
    return command == ZI_CMS_STREAM_CTRL_CONTENT_INFO ? bareFormAnswer : 0;
}
int standInReads = 0;
int standInRead(Z_BIO*, std::uint8_t*, std::int32_t) {
    ++standInReads;
    return 0;
}
int standInWrite(Z_BIO*, const std::uint8_t*, std::int32_t length) { return length; }
int standInCreate(Z_BIO*) { return 1; }
// Like every filter, it takes itself out of the chain when it goes.
int standInDestroy(Z_BIO* stream) {
    zi_bio_unlink(stream);
    return 1;
}
constexpr Z_BIO_METHOD kStandIn = {ZI_CMS_STREAM_TYPE_FILTER, "stand-in data filter", standInWrite, standInRead,
                                   nullptr, nullptr, standInCtrl, standInCreate, standInDestroy};

// The top-level stream builds the content type's own filter (after 161 with 0 on it) from the
// resource list and sends it 161 with 0: a filter that does not answer 1 cannot take the bare
// form, and the chain is not built (-1, the stream stays in INIT); one that answers 1 is used.
TEST_F(CmsStreamDataTest, BareFormNeedsAFilterThatAnswers161WithOne) {
    const Z_RES_ITEM reader = {ZI_RES_BIO_METHOD, ZI_CMS_STREAM_TYPE_FILTER, ZI_CMS_STREAM_READING | ZI_CMS_DATA,
                               &ZI_PROVIDER_DEFAULT, zi_res_get_plain, nullptr, &kStandIn};
    const Z_RES_ITEM writer = {ZI_RES_BIO_METHOD, ZI_CMS_STREAM_TYPE_FILTER, ZI_CMS_STREAM_WRITING | ZI_CMS_DATA,
                               &ZI_PROVIDER_DEFAULT, zi_res_get_plain, nullptr, &kStandIn};
    std::vector<const Z_RES_ITEM*> list = {&reader, &writer};
    for (Z_RES_LIST items = Z_RES_LIST_get_default(); *items != nullptr; ++items) list.push_back(*items);
    list.push_back(nullptr);
    Z_LIB_CTX* own = nullptr;
    ASSERT_EQ(zi_lib_ctx_new(list.data(), &own), 0);
    void* data = newContent(ZI_CMS_DATA);
    for (const std::int64_t answer : {std::int64_t{0}, std::int64_t{-1}, std::int64_t{2}, std::int64_t{1}}) {
        for (const bool reading : {true, false}) {
            SCOPED_TRACE(testing::Message() << "answer " << answer << (reading ? ", reading" : ", writing"));
            bareFormAnswer = answer;
            Z_BIO* top = nullptr;
            ASSERT_EQ(zi_cms_stream_new(own, testMemory(), 0, data, &top), 0);
            ASSERT_EQ(Z_BIO_ctrl(top, ZI_CMS_STREAM_CTRL_CONTENT_INFO, 0, nullptr), 1);
            SinkState sink;
            Z_BIO* below = newSink(&sink);
            ASSERT_NE(below, nullptr);
            zi_cms_stream_push(top, below);
            std::uint8_t byte = 0x61;
            const int result = reading ? Z_BIO_read(top, &byte, 1) : Z_BIO_write(top, &byte, 1);
            if (answer == 1) {
                EXPECT_EQ(result, reading ? 0 : 1);
                EXPECT_STREQ(top->next->method->name, "stand-in data filter");
            } else {
                EXPECT_EQ(result, -1);
                EXPECT_EQ(top->num, ZI_CMS_STREAM_INIT);
                EXPECT_EQ(top->next, below);
            }
            static_cast<void>(Z_BIO_free(top));
            static_cast<void>(Z_BIO_free(below));
        }
    }
    static_cast<void>(Z_LIB_CTX_free(own));
}

// The ContentInfo reader takes the reading filter of the type its header names from the library
// context's resource list, as the top-level stream does: with a stand-in listed for Data, a Data
// ContentInfo is read through the stand-in, whether the ContentInfo reader was built by a
// top-level stream or stands alone.
TEST_F(CmsStreamDataTest, ContentInfoReaderTakesItsInnerFilterFromTheResourceList) {
    const Z_RES_ITEM reader = {ZI_RES_BIO_METHOD,
                               ZI_CMS_STREAM_TYPE_FILTER,
                               ZI_CMS_STREAM_READING | ZI_CMS_DATA,
                               &ZI_PROVIDER_DEFAULT,
                               zi_res_get_plain,
                               nullptr,
                               &kStandIn};
    std::vector<const Z_RES_ITEM*> list = {&reader};
    for (Z_RES_LIST items = Z_RES_LIST_get_default(); *items != nullptr; ++items) list.push_back(*items);
    list.push_back(nullptr);
    Z_LIB_CTX* own = nullptr;
    ASSERT_EQ(zi_lib_ctx_new(list.data(), &own), 0);
    const Octets message = opensslData(octetsOf("listed"), true);
    for (const bool alone : {false, true}) {
        SCOPED_TRACE(alone ? "ContentInfo reader alone" : "top-level stream");
        standInReads = 0;
        SourceState source;
        source.data = message;
        source.chunk = message.size();
        Z_BIO* below = newSource(&source);
        ASSERT_NE(below, nullptr);
        Z_BIO* top = nullptr;
        if (alone) {
            top = filterOver(zi_cms_content_read_method(), newContent(ZI_CMS_DATA), own);
        } else {
            ASSERT_EQ(zi_cms_stream_new(own, testMemory(), 0, newContent(ZI_CMS_DATA), &top), 0);
        }
        ASSERT_NE(top, nullptr);
        zi_cms_stream_push(top, below);
        std::uint8_t buffer[16];
        static_cast<void>(Z_BIO_read(top, buffer, sizeof buffer));
        EXPECT_EQ(standInReads, 1);
        static_cast<void>(Z_BIO_free(top));
        static_cast<void>(Z_BIO_free(below));
    }
    static_cast<void>(Z_LIB_CTX_free(own));
}

}  // namespace
}  // namespace zel::test
