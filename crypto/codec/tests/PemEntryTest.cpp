// The PEM entry points over a stand-in module in the resource list: the module is found,
// created with the library context's memory, its read and write slots carry a block through
// a file stream, empty slots answer 10009, and null arguments are refused before the module
// is reached. The passphrase call forwards to the process-wide callback.

#include "PemStandIn.h"

#include "streams/z_bio.h"
#include "codec/pem.h"
#include "base/mem.h"
#include "harness/Bytes.h"
#include "harness/Process.h"
#include "harness/TempDir.h"
#include "z_err.h"
#include "z_global.h"
#include "z_lib_ctx.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using zel::test::Bytes;

// Each test calls open() once to build a library context over a resource list of its choice. The
// list is a member, so its array outlives the context, which TearDown frees.
class PemEntry : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(Z_GLOBAL_init(), 0); }
    // The library context goes before the global state it was created under. The count comes last:
    // a PEM context that a test failed to free shows up here as a failure.
    void TearDown() override {
        Z_LIB_CTX_free(lib);
        Z_GLOBAL_cleanup();
        EXPECT_EQ(pem_test::liveContexts(), 0);
    }
    // The default list without its own PEM module, and the module given (if any) first.
    void open(const Z_RES_ITEM* module) {
        // The list ends at a null entry. Dropping the default PEM module leaves the given one as
        // the only match, or no match at all when module is null.
        for (Z_RES_LIST l = Z_RES_LIST_get_default(); *l != nullptr; ++l) {
            if ((*l)->type != ZI_RES_PEM_MODULE) items.push_back(*l);
        }
        if (module != nullptr) items.insert(items.begin(), module);
        // The copied list needs its own end mark, because the loop above stops before copying the
        // null entry.
        items.push_back(nullptr);
        ASSERT_EQ(Z_LIB_CTX_new(items.data(), 0, &lib), 0);
    }
    std::vector<const Z_RES_ITEM*> items;
    Z_LIB_CTX* lib = nullptr;
    zel::test::TempDir dir;
};

TEST_F(PemEntry, WritesAndReadsABlockThroughTheModule) {
    open(pem_test::standInItem());
    Z_PEM_CTX* pem = nullptr;
    ASSERT_EQ(Z_PEM_CTX_new(lib, nullptr, 0, &pem), 0);
    ASSERT_NE(pem, nullptr);
    // Compares addresses, not contents: the context must point at the very table held in the
    // resource item.
    EXPECT_EQ(static_cast<const void*>(pem->method), pem_test::standInItem()->data) << "the module's table";
    Z_MEM* libMem = nullptr;
    Z_MEM* pemMem = nullptr;
    ASSERT_EQ(Z_LIB_CTX_get_info(lib, Z_LIB_CTX_INFO_MEM, &libMem), 0);
    // Id 3 asks for the memory object. The table is called directly because pem.h declares no
    // wrapper for getInfo.
    ASSERT_EQ(pem->method->getInfo(pem, 3, &pemMem), 0);
    EXPECT_EQ(pemMem, libMem) << "the library context's memory when none is given";

    const Bytes data = zel::test::randomBytes(150, 4);
    const std::string path = (dir.path() / "block.pem").string();
    Z_BIO* out = Z_BIO_new_file(nullptr, path.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    // The null cipher leaves the body in clear, which the comparison with plain base64 further
    // down depends on.
    ASSERT_EQ(zi_pem_write_block(pem, out, "TEST DATA", data.data(), static_cast<std::int32_t>(data.size()), nullptr),
              0);
    Z_BIO_free(out);
    // 150 bytes make 50 groups of three, so 200 characters of base64; a larger file must also hold
    // markers or line ends.
    EXPECT_GT(std::filesystem::file_size(path), 200u);

    Z_BIO* in = Z_BIO_new_file(nullptr, path.c_str(), "rb");
    ASSERT_NE(in, nullptr);
    std::uint8_t* read = nullptr;
    std::int32_t length = 0;
    ASSERT_EQ(zi_pem_read_block(pem, in, "TEST DATA", &read, &length), 0);
    Z_BIO_free(in);
    ASSERT_EQ(length, 150);
    EXPECT_EQ(Bytes(read, read + length), data);
    // The block read belongs to the caller and goes back to the memory object of the context that
    // produced it.
    zi_mem_free(pemMem, read);

    // The block is the markers around the data as the openssl command encodes it.
    const std::string raw = (dir.path() / "data.bin").string();
    std::FILE* f = std::fopen(raw.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(data.data(), 1, data.size(), f);
    std::fclose(f);
    // The body is 150 = 3 * 48 + 6 bytes: three lines of 64 characters and one of 8. With four
    // line feeds and markers of 26 and 24 bytes, the whole file is 254 bytes.
    const std::string expected =
        "-----BEGIN TEST DATA-----\n" + zel::test::runOpenssl({"base64", "-e", "-in", raw}) + "-----END TEST DATA-----\n";
    std::FILE* g = std::fopen(path.c_str(), "rb");
    ASSERT_NE(g, nullptr);
    // 4096 is ample room for the 254 bytes expected, and the string is then cut to what fread
    // returned, so extra output would also break the equality.
    std::string file(4096, '\0');
    file.resize(std::fread(file.data(), 1, file.size(), g));
    std::fclose(g);
    EXPECT_EQ(file, expected);
    EXPECT_EQ(Z_PEM_CTX_free(pem), 0);
}

TEST_F(PemEntry, ArgumentsAreCheckedBeforeTheModule) {
    open(pem_test::standInItem());
    Z_PEM_CTX* pem = nullptr;
    EXPECT_EQ(Z_PEM_CTX_new(nullptr, nullptr, 0, &pem), Z_ERR_NULL_ARG);
    EXPECT_EQ(Z_PEM_CTX_new(lib, nullptr, 0, nullptr), Z_ERR_NULL_ARG);
    // A working context and stream are needed from here on, so that in each call below the single
    // null argument is the only reason for refusal.
    ASSERT_EQ(Z_PEM_CTX_new(lib, nullptr, 0, &pem), 0);
    Z_BIO* stream = Z_BIO_new_file(nullptr, (dir.path() / "x").string().c_str(), "wb");
    ASSERT_NE(stream, nullptr);
    std::uint8_t* data = nullptr;
    std::int32_t length = 0;
    const std::uint8_t byte = 1;
    EXPECT_EQ(zi_pem_read_block(nullptr, stream, "X", &data, &length), Z_ERR_NULL_ARG);
    EXPECT_EQ(zi_pem_read_block(pem, nullptr, "X", &data, &length), Z_ERR_NULL_ARG);
    EXPECT_EQ(zi_pem_read_block(pem, stream, nullptr, &data, &length), Z_ERR_NULL_ARG);
    EXPECT_EQ(zi_pem_write_block(nullptr, stream, "X", &byte, 1, nullptr), Z_ERR_NULL_ARG);
    EXPECT_EQ(zi_pem_write_block(pem, nullptr, "X", &byte, 1, nullptr), Z_ERR_NULL_ARG);
    EXPECT_EQ(zi_pem_write_block(pem, stream, nullptr, &byte, 1, nullptr), Z_ERR_NULL_ARG);
    EXPECT_EQ(zi_pem_write_block(pem, stream, "X", nullptr, 1, nullptr), Z_ERR_NULL_ARG);
    EXPECT_EQ(Z_PEM_CTX_free(nullptr), Z_ERR_NULL_ARG);
    Z_BIO_free(stream);
    EXPECT_EQ(Z_PEM_CTX_free(pem), 0);
}

// This module still has create and free, since otherwise Z_PEM_CTX_new and Z_PEM_CTX_free would
// not return 0. The arguments are all non-null because the null checks run before the slot checks
// and would answer first.
TEST_F(PemEntry, EmptySlotsAnswerNotAvailable) {
    open(pem_test::emptySlotsItem());
    Z_PEM_CTX* pem = nullptr;
    ASSERT_EQ(Z_PEM_CTX_new(lib, nullptr, 0, &pem), 0);
    Z_BIO* stream = Z_BIO_new_file(nullptr, (dir.path() / "y").string().c_str(), "wb");
    std::uint8_t* data = nullptr;
    std::int32_t length = 0;
    const std::uint8_t byte = 1;
    EXPECT_EQ(zi_pem_read_block(pem, stream, "X", &data, &length), Z_ERR_NOT_AVAILABLE);
    EXPECT_EQ(zi_pem_write_block(pem, stream, "X", &byte, 1, nullptr), Z_ERR_NOT_AVAILABLE);
    Z_BIO_free(stream);
    EXPECT_EQ(Z_PEM_CTX_free(pem), 0);
}

TEST_F(PemEntry, NoModuleInTheListIsNotFound) {
    open(nullptr);
    Z_PEM_CTX* pem = nullptr;
    // The lookup's own error comes back unchanged, and pem stays null because the output is
    // cleared before the lookup.
    EXPECT_EQ(Z_PEM_CTX_new(lib, nullptr, 0, &pem), Z_ERR_NOT_FOUND);
    EXPECT_EQ(pem, nullptr);
}

// Needs no fixture: the callback is process-wide and is reached without a library or PEM context.
TEST(PemPassphrase, ForwardsToTheInstalledCallback) {
    char buffer[16] = {};
    // The default callback (the console prompt) is put aside for the test.
    const ZI_PEM_PASSPHRASE_FN original = zi_pem_set_passphrase_callback(nullptr);
    EXPECT_EQ(zi_pem_passphrase_call(buffer, sizeof buffer, "Passphrase:", 0), Z_ERR_NOT_AVAILABLE);
    // Static, so the lambda can count without capturing; a lambda with a capture would not convert
    // to the plain function pointer.
    static int s_calls = 0;
    auto callback = [](char* out, std::int32_t size, const char* prompt, std::int32_t verify) -> int {
        ++s_calls;
        // A result of 0 therefore proves that size, prompt and verify arrived as passed. Four
        // bytes are the three characters of the answer and its terminating zero.
        if (size < 4 || std::strcmp(prompt, "Passphrase:") != 0 || verify != 1) return Z_ERR_BAD_VALUE;
        std::memcpy(out, "pw!", 4);
        return 0;
    };
    EXPECT_EQ(zi_pem_set_passphrase_callback(callback), nullptr);
    EXPECT_EQ(zi_pem_passphrase_call(buffer, sizeof buffer, "Passphrase:", 1), 0);
    EXPECT_STREQ(buffer, "pw!");
    EXPECT_EQ(s_calls, 1);
    // The unary plus turns the lambda into a function pointer, so it can be compared with the one
    // handed back.
    EXPECT_EQ(zi_pem_set_passphrase_callback(nullptr), +callback);
    EXPECT_EQ(zi_pem_passphrase_call(buffer, sizeof buffer, "Passphrase:", 1), Z_ERR_NOT_AVAILABLE);
    // Put back because later tests in the same process share this callback.
    static_cast<void>(zi_pem_set_passphrase_callback(original));
}

}  // namespace
