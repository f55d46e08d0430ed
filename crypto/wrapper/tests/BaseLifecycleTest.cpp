// Every wrapper object runs one Z_GLOBAL_init and one matching Z_GLOBAL_cleanup around its
// life, owns its crypto context, and holds a reference to the one library context built
// over the built-in list for the process instead of building one.

#include "ZEL/Crypto/Gavro_CryptoFactory.h"
#include "ZEL/Crypto/Gavro_CryptoVKNBase.h"
#include "base/global.h"
#include "z_global.h"
#include "lookup/lib_ctx_internal.h"
#include "z_lib_ctx.h"

#include <gtest/gtest.h>

namespace {

using namespace ZEL::Crypto;

// The toolkit references standing now; the first wrapper object leaves one behind for the
// built-in library context, which lives for the process.
std::int32_t toolkitReferences() {
    Z_GLOBAL_STATE* state = zi_global_state();
    return state == nullptr ? 0 : state->references;
}

struct Probe : Gavro_CryptoVKNBase {
    Z_LIB_CTX* library() const { return m_libCtx; }
    Z_CR_CTX* crypto() { return cryptoContext(); }
};

class BaseLifecycle : public ::testing::Test {
protected:
    // The built-in context is made by the first object of the process.
    void SetUp() override { Probe warmUp; }
};

TEST_F(BaseLifecycle, AnObjectHoldsOneToolkitReferenceForItsLife) {
    std::int32_t before = toolkitReferences();
    {
        auto key = Gavro_CryptoFactory().createSecretKey(CRYPTO_SECRET_KEY, Bytes(16, 7));
        EXPECT_EQ(toolkitReferences(), before + 1);
        auto second = Gavro_CryptoFactory().createSecretKey(CRYPTO_SECRET_KEY, Bytes(24, 7));
        EXPECT_EQ(toolkitReferences(), before + 2);
    }
    EXPECT_EQ(toolkitReferences(), before);
}

TEST_F(BaseLifecycle, AConstructorThatThrowsReleasesItsBase) {
    std::int32_t before = toolkitReferences();
    auto key = Gavro_CryptoFactory().createSecretKey(CRYPTO_SECRET_KEY, Bytes(20, 7));
    ASSERT_EQ(toolkitReferences(), before + 1);
    EXPECT_THROW(Gavro_CryptoFactory().createSymmetricCipher(CRYPTO_ENCRYPT, CRYPTO_AES_CBC_PADDED, key, Bytes(16)),
                 CryptoFactoryException);
    EXPECT_THROW(Gavro_CryptoFactory().createSecretKey(CRYPTO_AES_CBC_PADDED, Bytes(16, 7)), CryptoFactoryException);
    EXPECT_THROW(Gavro_CryptoFactory().createRecode(0, CRYPTO_SECRET_KEY), CryptoFactoryException);
    EXPECT_EQ(toolkitReferences(), before + 1);
}

TEST_F(BaseLifecycle, ObjectsShareTheBuiltInLibraryContextAndOwnTheirCryptoContexts) {
    std::int32_t referencesBefore = 0;
    {
        Probe first;
        ASSERT_NE(first.library(), nullptr);
        ASSERT_NE(first.crypto(), nullptr);
        referencesBefore = first.library()->references;
        {
            Probe second;
            EXPECT_EQ(first.library(), second.library());
            EXPECT_NE(first.crypto(), second.crypto());
            EXPECT_GT(first.library()->references, referencesBefore);
        }
        EXPECT_EQ(first.library()->references, referencesBefore);
    }
    Probe later;
    ASSERT_NE(later.crypto(), nullptr);  // made at first use, as the first one's was
    EXPECT_EQ(later.library()->references, referencesBefore) << "an object kept or lost a reference";
}

TEST_F(BaseLifecycle, ObjectsOutliveTheFactoryThatMadeThem) {
    std::shared_ptr<SecretKey> key;
    {
        auto factory = std::make_shared<Gavro_CryptoFactory>();
        key = factory->createSecretKey(CRYPTO_SECRET_KEY, Bytes(32, 1));
    }
    ASSERT_TRUE(key);
    key->noOperation();
}

}  // namespace
