// The provisioning request keeps its nine fields as given.

#include "ctkip/ProvisioningRequest.h"

#include <gtest/gtest.h>

namespace {

using namespace ZEL::Tavolix;

// Checks that a request gives back what its constructor received, in a copy too; the provider is
// only compared by address and never called, so the address of any object will do.
CTKIP::IZelCtkipProvider* providerAt(void* address) { return static_cast<CTKIP::IZelCtkipProvider*>(address); }

TEST(ProvisioningRequest, HoldsItsFieldsInConstructionOrder) {
    // Gives a non-null address that is unique while the test runs.
    int device = 0;
    const ProvisioningRequest request("https://ctkip.example/service", "activation \xc3\xa9", "5.0.3.712", "maker",
                                      "", "Zel Tavolix", "", providerAt(&device), 2);
    EXPECT_EQ(request.serverUrl(), "https://ctkip.example/service");
    // The two bytes beyond ASCII must come back unchanged.
    EXPECT_EQ(request.activationCode().view(), "activation \xc3\xa9");
    EXPECT_EQ(request.productVersion(), "5.0.3.712");
    EXPECT_EQ(request.manufacturer(), "maker");
    EXPECT_EQ(request.formFactor(), "");
    EXPECT_EQ(request.productName(), "Zel Tavolix");
    EXPECT_EQ(request.reservedText(), "");
    EXPECT_EQ(request.ctkipProvider(), providerAt(&device));
    EXPECT_EQ(request.ctkipType(), 2);
}

TEST(ProvisioningRequest, NullProviderMeansTheSoftwareOne) {
    const ProvisioningRequest request("http://a", "code", "v", "m", "", "p", "", nullptr, 2);
    // Null is kept as null and not replaced with a default provider.
    EXPECT_EQ(request.ctkipProvider(), nullptr);
    const ProvisioningRequest copy(request);
    EXPECT_EQ(copy.activationCode().view(), "code");
    EXPECT_EQ(copy.ctkipType(), 2);
}

}  // namespace
