// The passphrase module asks, when no callback of its own is installed and the process-wide
// callback is the default one, through the console prompt that its library context's
// resource item (2800, 10) carries: a stand-in prompt in that item sees the request and answers
// it; a library context without such an item has no prompt to ask (10009).

#include "keys/keys_items.h"
#include "keys/pem_internal.h"

#include "dispatch/providers.h"
#include "dispatch/res_item.h"
#include "z_err.h"
#include "z_global.h"
#include "z_lib_ctx.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

struct Request {
    int calls = 0;
    std::int32_t size = 0;
    std::string prompt;
    std::int32_t verify = -1;
};

Request g_request;
int g_answer = 0;

int standInPrompt(char* buffer, std::int32_t size, const char* prompt, std::int32_t verify) {
    ++g_request.calls;
    g_request.size = size;
    g_request.prompt = prompt != nullptr ? prompt : "";
    g_request.verify = verify;
    if (g_answer != 0) return g_answer;
    std::strncpy(buffer, "typed at the console", static_cast<std::size_t>(size));
    return 0;
}

constexpr ZI_PEM_PASSPHRASE_FN kStandIn = standInPrompt;
const Z_RES_ITEM kPromptItem = {
    2800, 10, 0, &ZI_PROVIDER_DEFAULT, zi_res_get_plain, nullptr, reinterpret_cast<const void*>(kStandIn)};

// The key layer's items, with or without the stand-in prompt item in front.
std::vector<const Z_RES_ITEM*> itemsWithPrompt(bool withPrompt) {
    std::vector<const Z_RES_ITEM*> items;
    if (withPrompt) items.push_back(&kPromptItem);
    for (Z_RES_LIST list = zi_keys_items(); *list != nullptr; ++list) items.push_back(*list);
    items.push_back(nullptr);
    return items;
}

class PassphrasePromptItem : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(Z_GLOBAL_init(), 0);
        g_request = Request{};
        g_answer = 0;
    }
    void TearDown() override { Z_GLOBAL_cleanup(); }

    // One request of a fresh passphrase object in a library context over `items`.
    int ask(const std::vector<const Z_RES_ITEM*>& items, std::int32_t verify, std::string* got) {
        Z_LIB_CTX* lib = nullptr;
        int rc = Z_LIB_CTX_new(items.data(), 0, &lib);
        EXPECT_EQ(rc, 0);
        if (rc != 0) return rc;
        Z_PASSPHRASE* object = nullptr;
        rc = zi_passphrase_new(lib, nullptr, &object);
        EXPECT_EQ(rc, 0);
        if (rc == 0) {
            char buffer[64] = {};
            std::int32_t length = -1;
            rc = zi_passphrase_get(object, verify, sizeof buffer, buffer, &length);
            if (rc == 0) *got = std::string(buffer, static_cast<std::size_t>(length));
            EXPECT_EQ(zi_passphrase_free(object), 0);
        }
        EXPECT_EQ(Z_LIB_CTX_free(lib), 0);
        return rc;
    }
};

TEST_F(PassphrasePromptItem, TheDefaultCallbackAsksTheLibraryContextsConsolePrompt) {
    for (const std::int32_t verify : {0, 1}) {
        SCOPED_TRACE(verify);
        g_request = Request{};
        std::string got;
        ASSERT_EQ(ask(itemsWithPrompt(true), verify, &got), 0);
        EXPECT_EQ(got, "typed at the console");
        EXPECT_EQ(g_request.calls, 1);
        EXPECT_EQ(g_request.size, 64);
        EXPECT_EQ(g_request.prompt, "Enter PEM passphrase: ");
        EXPECT_EQ(g_request.verify, verify);
    }
}

TEST_F(PassphrasePromptItem, AFailingPromptFailsTheRequest) {
    for (const int answer : {1, static_cast<int>(Z_ERR_FAILED), static_cast<int>(Z_ERR_IO)}) {
        SCOPED_TRACE(answer);
        g_answer = answer;
        std::string got;
        EXPECT_EQ(ask(itemsWithPrompt(true), 0, &got), Z_ERR_FAILED);
    }
}

TEST_F(PassphrasePromptItem, WithoutThePromptItemThereIsNothingToAsk) {
    std::string got;
    EXPECT_EQ(ask(itemsWithPrompt(false), 0, &got), Z_ERR_NOT_AVAILABLE);
    EXPECT_EQ(g_request.calls, 0);
}

}  // namespace
