/*
 * Gives each test a fresh library context, a CMS context made on it and a temporary folder, and
 * carries bytes between these and the command-line tools. Tool output comes back through files in
 * that folder, then goes through decode into a CmsObject. Objects held in a test body are released
 * when the body ends, before TearDown frees the CMS context and then the library context.
 */
#pragma once

// A library context over the built-in resource list and a CMS context made from its module, with
// the helpers the CMS tests share: the openssl command and Debian's python3 as oracles.

#include "harness/Bytes.h"
#include "harness/Process.h"
#include "harness/TempDir.h"
#include "pkix/cms/cms.h"
#include "pkix/cms/cms_ctx.h"
#include "pkix/cms/cms_data.h"
#include "z_global.h"
#include "z_lib_ctx.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zel::test {

using Octets = std::vector<std::uint8_t>;

inline Octets octetsOf(const std::string& text) { return Octets(text.begin(), text.end()); }
inline std::string textOf(const Octets& bytes) { return std::string(bytes.begin(), bytes.end()); }

inline std::string hexOf(const Octets& bytes) { return toHex(bytes); }

// Drops a trailing newline of a tool's answer.
inline std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

// Owns one reference to a content object and gives it up on destruction. Copying is deleted
// because two holders would release the same reference. Use a new holder for each call that fills
// it, since writing a second pointer over the first would lose it.
struct CmsObject {
    void* object = nullptr;
    CmsObject() = default;
    CmsObject(const CmsObject&) = delete;
    CmsObject& operator=(const CmsObject&) = delete;
    ~CmsObject() { static_cast<void>(Z_CMS_free(object)); }
};

class CmsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(Z_GLOBAL_init(), 0);
        ASSERT_EQ(Z_LIB_CTX_new(nullptr, 0, &lib), 0);
        ASSERT_EQ(zi_cms_ctx_create(lib, nullptr, &ctx), 0);
    }
    void TearDown() override {
        // The CMS context was made from the library context, so it goes first.
        static_cast<void>(zi_cms_ctx_free(ctx));
        static_cast<void>(Z_LIB_CTX_free(lib));
    }

    // openssl with its output read back from a file of the test's folder.
    Octets opensslOut(std::vector<std::string> args) {
        // Each call uses the same path, so the result is read into memory before returning.
        const auto path = (dir / "out.der").string();
        args.push_back("-out");
        args.push_back(path);
        static_cast<void>(runOpenssl(args));
        return octetsOf(readFile(path));
    }
    std::string file(const std::string& name, const Octets& bytes) {
        const auto path = (dir / name).string();
        writeFile(path, textOf(bytes));
        return path;
    }

    // Returns the code unchecked so that tests can expect refusals as well as success.
    int decode(const Octets& der, std::uint32_t type, std::int32_t input, CmsObject& out, std::int32_t* consumed = nullptr,
               std::uint32_t share = 0) {
        return zi_cms_ctx_decode(ctx, nullptr, share, type, input, static_cast<std::int32_t>(der.size()), der.data(),
                                 consumed, &out.object);
    }
    static Octets encoded(void* object, std::uint32_t flags = 0) {
        std::int32_t length = 0;
        // The first call only measures; the second fills a buffer of that size, and the resize
        // keeps just what it reports as written.
        EXPECT_EQ(zi_cms_data_encode(object, flags, 0, nullptr, &length), 0);
        Octets out(static_cast<std::size_t>(length));
        EXPECT_EQ(zi_cms_data_encode(object, flags, length, out.data(), &length), 0);
        out.resize(static_cast<std::size_t>(length));
        return out;
    }
    static Octets content(void* object) {
        Z_CMS_BYTES bytes{};
        EXPECT_EQ(Z_CMS_get_info(object, ZI_CMS_DATA_INFO_CONTENT, &bytes), 0);
        // Returns a copy, so the result stays valid after the object is gone.
        return bytes.bytes != nullptr ? Octets(bytes.bytes, bytes.bytes + bytes.length) : Octets{};
    }

    Z_LIB_CTX* lib = nullptr;
    Z_CMS_CTX* ctx = nullptr;
    TempDir dir;
};

}  // namespace zel::test
