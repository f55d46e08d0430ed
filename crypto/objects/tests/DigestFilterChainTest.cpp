// Streams in chains: the C-file stream, and the digest filter over a file and over source
// and sink fixtures that give and take a few bytes at a time and ask for retries in
// between. Whatever the splits, the bytes that come through equal a plain copy and the
// digest the filter hands out equals OpenSSL's.

#include "lookup/bio_resource.h"
#include "objects/bio_digest.h"
#include "streams/z_bio.h"

#include "base/status.h"
#include "z_cr.h"
#include "z_global.h"
#include "z_lib_ctx.h"

#include "BuiltInListFixture.h"
#include "harness/Bytes.h"
#include "harness/TempDir.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

namespace {

using zel::test::Bytes;
using zel::test::randomBytes;
using zel::test::toHex;

// Algorithm ids the tests pass, through a pointer, to the filter lookup. The digests that come
// back are compared with EVP_sha256 and EVP_sha1, so id and EVP function must be changed together.
constexpr std::int32_t kSha256 = 162;
constexpr std::int32_t kSha1 = 64;

// The reference digest, computed in one call. The buffer starts at OpenSSL's largest digest size
// and is cut to the length reported: 32 bytes for SHA-256, 20 for SHA-1. Empty data is valid and
// gives the digest of the empty message.
Bytes sha(const EVP_MD* md, const Bytes& data) {
    Bytes out(EVP_MAX_MD_SIZE);
    unsigned int length = 0;
    EVP_Digest(data.data(), data.size(), out.data(), &length, md, nullptr);
    out.resize(length);
    return out;
}

// ---- fixtures: a source that gives at most `step` bytes a call and a sink that takes at
// most `step`, each refusing every other call with a retry request ----

struct Fixture {
    Bytes data;          // the source's bytes, or what the sink took
    std::size_t at = 0;  // read position of the source
    std::int32_t step = 1;
    // Odd calls move bytes and even calls refuse, so the first call goes through and each refusal
    // is followed by a call that succeeds.
    int calls = 0;
};

int fixtureRead(Z_BIO* stream, std::uint8_t* out, std::int32_t length) {
    auto* f = static_cast<Fixture*>(stream->methodData);
    // Flags left from a refusal must go before this call answers. Otherwise the 0 at the end of
    // the data would still look like a retry request and readAll would not stop.
    Z_BIO_clear_retry_flags(stream);
    if (++f->calls % 2 == 0) {
        Z_BIO_set_retry_read(stream);
        return -1;
    }
    // The smallest of room, step and bytes left. With 40 bytes left, a step of 64 and room for 37,
    // one call gives 37, the next giving call 3, and the one after that 0, which marks the end.
    std::size_t n = std::min<std::size_t>({static_cast<std::size_t>(length), static_cast<std::size_t>(f->step),
                                           f->data.size() - f->at});
    std::copy_n(f->data.begin() + static_cast<std::ptrdiff_t>(f->at), n, out);
    f->at += n;
    return static_cast<int>(n);
}

int fixtureWrite(Z_BIO* stream, const std::uint8_t* data, std::int32_t length) {
    auto* f = static_cast<Fixture*>(stream->methodData);
    Z_BIO_clear_retry_flags(stream);
    if (++f->calls % 2 == 0) {
        zi_bio_set_retry_write(stream);
        return -1;
    }
    // Takes just the front of what is offered and reports how much; the caller has to offer the
    // rest again. A refused call stores nothing.
    std::int32_t n = std::min(length, f->step);
    f->data.insert(f->data.end(), data, data + n);
    return n;
}

std::int64_t fixtureCtrl(Z_BIO* stream, std::int32_t command, std::int64_t, void*) {
    auto* f = static_cast<Fixture*>(stream->methodData);
    // The source is at its end once the read position reaches the data's size. Commands other than
    // this one answer 0, so a different answer seen through a filter came from the filter itself.
    if (command == Z_BIO_CTRL_EOF) return f->at == f->data.size() ? 1 : 0;
    return 0;
}

// Marks the stream ready at creation. The test sets methodData afterwards to a Fixture on its own
// stack, which must outlive the stream and is not the stream's to free.
int fixtureCreate(Z_BIO* stream) {
    stream->init = 1;
    return 1;
}

constexpr Z_BIO_METHOD kShortSource = {7000, "short source", nullptr, fixtureRead, nullptr, nullptr, fixtureCtrl,
                                       fixtureCreate, nullptr};
constexpr Z_BIO_METHOD kShortSink = {7001, "short sink", fixtureWrite, nullptr, nullptr, nullptr, fixtureCtrl,
                                     fixtureCreate, nullptr};

class Chains : public zel::test::BuiltInListTest {
protected:

    // A digest filter of the algorithm on top of `below`.
    Z_BIO* digestOver(Z_BIO* below, std::int32_t algorithm) {
        // Stays null if the lookup fails; `below` is then left unlinked and the caller gets null,
        // which the tests should check before use.
        Z_BIO* filter = nullptr;
        std::int32_t id = algorithm;
        EXPECT_EQ(zi_bio_new_from_resource(lib, nullptr, 0, Z_BIO_TYPE_DIGEST, ZI_BIO_DIGEST_SELECTION, &id, &filter), 0);
        if (filter != nullptr) {
            // The link is made by hand in both directions: the filter reaches its data through
            // next, and `below` knows its neighbour through previous. The caller still owns both
            // streams and frees each one.
            filter->next = below;
            below->previous = filter;
        }
        return filter;
    }

    // The filter gives raw digest bytes through gets, not text. They may contain zeros, so the
    // returned length, not a terminator, bounds the copy. A failure gives empty bytes, which match
    // no real digest.
    static Bytes digestOf(Z_BIO* filter) {
        char buffer[64];
        int length = Z_BIO_gets(filter, buffer, sizeof buffer);
        EXPECT_GT(length, 0);
        return length > 0 ? Bytes(buffer, buffer + length) : Bytes{};
    }

};

// Reads through the top of a chain until the source ends, retrying when asked; every
// refused read must carry the read retry flags.
Bytes readAll(Z_BIO* top, int* retries) {
    Bytes out;
    // 37 divides neither test size, so the last read cannot fill the buffer: 1000 is 27 times 37
    // plus 1, and 5000 is 135 times 37 plus 5.
    std::uint8_t buffer[37];
    for (;;) {
        int n = Z_BIO_read(top, buffer, sizeof buffer);
        if (n > 0) {
            out.insert(out.end(), buffer, buffer + n);
            continue;
        }
        // A refusal and the end of the data both arrive here with n at 0 or below; the retry flags
        // alone tell them apart.
        if (Z_BIO_should_retry(top)) {
            EXPECT_EQ(Z_BIO_get_retry_flags(top), Z_BIO_FLAG_READ | Z_BIO_FLAG_SHOULD_RETRY);
            ++*retries;
            continue;
        }
        break;
    }
    return out;
}

// At step 1 the source needs 1000 giving calls with a refusal after each, so a filter that hashed
// on a refused read, or lost a byte around one, would show up in the data or the digest.
TEST_F(Chains, DigestFilterOverAShortReadingSource) {
    for (std::int32_t step : {1, 5, 64}) {
        SCOPED_TRACE("step " + std::to_string(step));
        const Bytes data = randomBytes(1000, static_cast<std::uint64_t>(step));
        Fixture source{data, 0, step, 0};
        Z_BIO* bottom = Z_BIO_new(&kShortSource, nullptr);
        bottom->methodData = &source;
        Z_BIO* filter = digestOver(bottom, kSha256);
        ASSERT_NE(filter, nullptr);
        EXPECT_EQ(Z_BIO_ctrl(filter, Z_BIO_CTRL_DIGESTED_READS, 0, nullptr), 0);
        int retries = 0;
        EXPECT_EQ(readAll(filter, &retries), data);
        EXPECT_GT(retries, 0);
        EXPECT_EQ(filter->bytesRead, 1000);
        // The answer turned from 0 to 1 through the reads above. The source answers 0 to this
        // command, so the 1 is the filter's own.
        EXPECT_EQ(Z_BIO_ctrl(filter, Z_BIO_CTRL_DIGESTED_READS, 0, nullptr), 1);
        EXPECT_EQ(Z_BIO_ctrl(filter, Z_BIO_CTRL_EOF, 0, nullptr), 1) << "other commands reach the source";
        EXPECT_EQ(toHex(digestOf(filter)), toHex(sha(EVP_sha256(), data)));
        // The filter goes first, while the stream below is still alive, because freeing it also
        // clears that stream's previous link. The bottom stream survives this and needs its own
        // free.
        Z_BIO_free(filter);
        EXPECT_EQ(bottom->previous, nullptr) << "the freed filter left the chain";
        Z_BIO_free(bottom);
    }
}

TEST_F(Chains, DigestFilterOverAShortWritingSink) {
    for (std::int32_t step : {1, 7, 100}) {
        SCOPED_TRACE("step " + std::to_string(step));
        const Bytes data = randomBytes(777, 50 + static_cast<std::uint64_t>(step));
        Fixture sink{{}, 0, step, 0};
        Z_BIO* bottom = Z_BIO_new(&kShortSink, nullptr);
        bottom->methodData = &sink;
        Z_BIO* filter = digestOver(bottom, kSha1);
        ASSERT_NE(filter, nullptr);
        std::size_t at = 0;
        int retries = 0;
        while (at < data.size()) {
            // Offers up to 50 bytes but advances by what was taken. At step 7 the offers overlap,
            // and 111 writes of 7 make 777. The digest must therefore cover accepted bytes only:
            // hashing all that was offered would count some bytes repeatedly.
            int n = Z_BIO_write(filter, data.data() + at, static_cast<std::int32_t>(std::min<std::size_t>(50, data.size() - at)));
            if (n > 0) {
                at += static_cast<std::size_t>(n);
            } else {
                // An assertion that ends the test, since a failure without a retry request would
                // leave `at` unchanged and the loop running forever.
                ASSERT_TRUE(Z_BIO_should_retry(filter));
                EXPECT_EQ(Z_BIO_get_retry_flags(filter), Z_BIO_FLAG_WRITE | Z_BIO_FLAG_SHOULD_RETRY);
                ++retries;
            }
        }
        EXPECT_GT(retries, 0);
        EXPECT_EQ(sink.data, data);
        EXPECT_EQ(filter->bytesWritten, 777);
        EXPECT_EQ(toHex(digestOf(filter)), toHex(sha(EVP_sha1(), data)));
        Z_BIO_free(filter);
        Z_BIO_free(bottom);
    }
}

// The digest comes out through gets only into room for it, and only over a next stream.
TEST_F(Chains, DigestFilterGetsAndItsRefusals) {
    Fixture source{randomBytes(10, 1), 0, 10, 0};
    Z_BIO* bottom = Z_BIO_new(&kShortSource, nullptr);
    bottom->methodData = &source;
    Z_BIO* filter = digestOver(bottom, kSha256);
    // One byte less than a SHA-256 digest needs.
    char small[31];
    EXPECT_EQ(Z_BIO_gets(filter, small, sizeof small), -1);
    // Detached just for this call, then linked again; the bottom stream's previous pointer is not
    // touched meanwhile.
    filter->next = nullptr;
    char room[32];
    EXPECT_EQ(Z_BIO_gets(filter, room, sizeof room), -1);
    filter->next = bottom;
    // The two refusals must not have used up the digest. Nothing has been read yet, so the result
    // is that of the empty message.
    EXPECT_EQ(Z_BIO_gets(filter, room, sizeof room), 32);
    EXPECT_EQ(toHex(reinterpret_cast<std::uint8_t*>(room), 32), toHex(sha(EVP_sha256(), {})));

    // Command 147 hands the filter a crypto context of the caller's, and starts afresh.
    Z_CR_CTX* other = nullptr;
    ASSERT_EQ(Z_CR_CTX_new(lib, 0, &other), 0);
    EXPECT_EQ(Z_BIO_ctrl(filter, Z_BIO_CTRL_CRYPTO_CONTEXT, 0, nullptr), 0);
    EXPECT_EQ(Z_BIO_ctrl(filter, Z_BIO_CTRL_CRYPTO_CONTEXT, 0, other), 1);
    int retries = 0;
    const Bytes read = readAll(filter, &retries);
    // The digest was already taken once above, so this match also shows that hashing began anew
    // and covers just the bytes read since.
    EXPECT_EQ(toHex(digestOf(filter)), toHex(sha(EVP_sha256(), read)));
    Z_BIO_free(filter);
    Z_BIO_free(bottom);
}

TEST_F(Chains, FiltersAreFoundByTypeAndExactSelection) {
    Z_BIO* filter = nullptr;
    std::int32_t id = kSha256;
    EXPECT_EQ(zi_bio_new_from_resource(lib, nullptr, 0, 999, 3, &id, &filter), Z_ERR_NOT_FOUND);
    EXPECT_EQ(zi_bio_new_from_resource(lib, nullptr, 0, Z_BIO_TYPE_DIGEST, 1, &id, &filter), Z_ERR_NOT_FOUND)
        << "the digest filter answers its exact selection only";
    std::int32_t unknown = 777;
    // Type and selection match here, so the lookup gets past the not-found answer and fails on the
    // algorithm instead.
    EXPECT_EQ(zi_bio_new_from_resource(lib, nullptr, 0, Z_BIO_TYPE_DIGEST, 3, &unknown, &filter), Z_ERR_FAILED)
        << "no digest of that algorithm";
    EXPECT_EQ(filter, nullptr);
    ASSERT_EQ(zi_bio_new_from_resource(lib, nullptr, 0, Z_BIO_TYPE_DIGEST, 0, &id, &filter), 0)
        << "a lookup without selection bits takes any";
    EXPECT_STREQ(filter->method->name, "z_cr digest");
    EXPECT_EQ(filter->method->type, 520);
    Z_BIO_free(filter);
}

// ---- the C-file stream ----

class FileStreams : public Chains {
protected:
    zel::test::TempDir dir;
    // Returns the string by value: keep it in a local while its c_str() is in use, or use it
    // within one expression.
    std::string path(const char* name) { return (dir.path() / name).string(); }
};

TEST_F(FileStreams, WriteThenReadThroughADigestFilter) {
    const Bytes data = randomBytes(5000, 9);
    const std::string name = path("data.bin");
    Z_BIO* out = Z_BIO_new_file(nullptr, name.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(Z_BIO_write(out, data.data(), 3000), 3000);
    EXPECT_EQ(Z_BIO_write(out, data.data() + 3000, 2000), 2000);
    // Flushed before the position is asked for; 3000 and 2000 bytes give 5000.
    EXPECT_EQ(Z_BIO_ctrl(out, Z_BIO_CTRL_FLUSH, 0, nullptr), 1);
    EXPECT_EQ(Z_BIO_ctrl(out, Z_BIO_CTRL_TELL, 0, nullptr), 5000);
    Z_BIO_free(out);

    Z_BIO* in = Z_BIO_new_file(nullptr, name.c_str(), "rb");
    ASSERT_NE(in, nullptr);
    Z_BIO* filter = digestOver(in, kSha256);
    int retries = 0;
    EXPECT_EQ(readAll(filter, &retries), data);
    EXPECT_EQ(retries, 0) << "a file never asks for a retry";
    EXPECT_EQ(Z_BIO_ctrl(filter, Z_BIO_CTRL_EOF, 0, nullptr), 1);
    EXPECT_EQ(toHex(digestOf(filter)), toHex(sha(EVP_sha256(), data)));
    Z_BIO_free(filter);
    Z_BIO_free(in);

    EXPECT_EQ(Z_BIO_new_file(nullptr, path("missing").c_str(), "rb"), nullptr);
}

TEST_F(FileStreams, LinesSeekAndPosition) {
    const std::string name = path("lines.txt");
    {
        // The unnamed stream is destroyed at the end of this statement, so the text is in the file
        // before it is opened below.
        std::ofstream(name) << "first line\nsecond\n";
    }
    Z_BIO* in = Z_BIO_new_file(nullptr, name.c_str(), "rb");
    char line[64];
    EXPECT_EQ(Z_BIO_gets(in, line, sizeof line), 11);
    EXPECT_STREQ(line, "first line\n");
    EXPECT_EQ(Z_BIO_ctrl(in, Z_BIO_CTRL_POSITION, 0, nullptr), 11);
    // Seek answers 1 for success, not the new position. Offset 6 is the "l" of "line", and a size
    // of 5 then leaves room for four characters and the terminator.
    EXPECT_EQ(Z_BIO_ctrl(in, Z_BIO_CTRL_SEEK, 6, nullptr), 1);
    EXPECT_EQ(Z_BIO_gets(in, line, 5), 4) << "at most size - 1 bytes";
    EXPECT_STREQ(line, "line");
    EXPECT_EQ(Z_BIO_ctrl(in, Z_BIO_CTRL_RESET, 0, nullptr), 1);
    EXPECT_EQ(Z_BIO_gets(in, line, sizeof line), 11);
    EXPECT_EQ(Z_BIO_gets(in, line, sizeof line), 7);
    EXPECT_EQ(Z_BIO_gets(in, line, sizeof line), 0) << "the end";
    // At the end gets also empties the buffer, so the previous line cannot be mistaken for a new
    // one.
    EXPECT_EQ(line[0], 0);
    EXPECT_EQ(Z_BIO_ctrl(in, 9999, 0, nullptr), 0) << "unknown commands answer 0";
    Z_BIO_free(in);
}

// Command 108 builds its mode from bits; bits that name no way of opening change nothing.
TEST_F(FileStreams, OpenByModeBits) {
    const std::string name = path("bits.txt");
    Z_BIO* stream = Z_BIO_new(zi_bio_file_method(), nullptr);
    ASSERT_NE(stream, nullptr);
    // 0x01 is the close flag alone, with no read, write or append bit, so the open is refused and
    // the stream stays uninitialised.
    EXPECT_EQ(Z_BIO_ctrl(stream, Z_BIO_CTRL_OPEN_BITS, 0x01, const_cast<char*>(name.c_str())), 0);
    EXPECT_EQ(stream->init, 0);
    EXPECT_EQ(Z_BIO_ctrl(stream, Z_BIO_CTRL_OPEN_BITS, Z_BIO_OPEN_WRITE | 1, const_cast<char*>(name.c_str())), 1);
    const std::uint8_t text[] = {'a', 'b', 'c'};
    EXPECT_EQ(Z_BIO_write(stream, text, 3), 3);
    // Opening again with the close flag set closes the file held first.
    EXPECT_EQ(Z_BIO_ctrl(stream, Z_BIO_CTRL_OPEN_BITS, Z_BIO_OPEN_READ | Z_BIO_OPEN_WRITE | Z_BIO_OPEN_TEXT | 1,
                         const_cast<char*>(name.c_str())),
              1);
    std::uint8_t back[8];
    EXPECT_EQ(Z_BIO_read(stream, back, 8), 3) << "r+t reads what the first file wrote and closed";
    EXPECT_EQ(Z_BIO_ctrl(stream, Z_BIO_CTRL_OPEN_BITS, Z_BIO_OPEN_APPEND | 1, const_cast<char*>(name.c_str())), 1);
    EXPECT_EQ(Z_BIO_write(stream, text, 3), 3);
    ZI_BIO_FILE_NAME pair{name.c_str(), "rb"};
    EXPECT_EQ(Z_BIO_ctrl(stream, Z_BIO_CTRL_OPEN, 1, &pair), 1);
    // Eight bytes are asked for and six come: three from the first write and three appended.
    EXPECT_EQ(Z_BIO_read(stream, back, 8), 6);
    const ZI_BIO_WIDE_FILE_NAME wide{L"", L"rb"};
    EXPECT_EQ(Z_BIO_ctrl(stream, Z_BIO_CTRL_OPEN_WIDE, 1, const_cast<ZI_BIO_WIDE_FILE_NAME*>(&wide)), 0);
    Z_BIO_free(stream);
}

// A C file handed over with command 106 is closed by the stream only under the close flag.
TEST_F(FileStreams, AFileHandedOver) {
    const std::string name = path("handed.txt");
    // Opened for update so that the test can read back through the same FILE what the stream
    // wrote.
    std::FILE* file = std::fopen(name.c_str(), "wb+");
    ASSERT_NE(file, nullptr);
    Z_BIO* stream = Z_BIO_new(zi_bio_file_method(), nullptr);
    // The 0 is the close flag: the stream uses the file but leaves closing it to the test.
    EXPECT_EQ(Z_BIO_ctrl(stream, Z_BIO_CTRL_SET_FILE, 0, file), 1);
    EXPECT_EQ(Z_BIO_ctrl(stream, Z_BIO_CTRL_GET_CLOSE, 0, nullptr), 0);
    std::FILE* held = nullptr;
    EXPECT_EQ(Z_BIO_ctrl(stream, Z_BIO_CTRL_GET_FILE, 0, &held), 1);
    EXPECT_EQ(held, file);
    const std::uint8_t text[] = {'x', 'y'};
    EXPECT_EQ(Z_BIO_write(stream, text, 2), 2);
    Z_BIO_free(stream);
    // Still open: the stream did not own it.
    EXPECT_EQ(std::fseek(file, 0, SEEK_SET), 0);
    EXPECT_EQ(std::fgetc(file), 'x');
    std::fclose(file);
}

}  // namespace
