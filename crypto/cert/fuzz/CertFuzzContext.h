#pragma once

// The one certificate context of a fuzz process, over the built-in resource list, and the
// seeds the certificate targets share: a small EC certificate with an alternative name and a
// request.

#include "harness/FuzzSeeds.h"

#include "z_cert.h"
#include "z_global.h"
#include "z_lib_ctx.h"

inline Z_CERT_CTX* zelFuzzCertContext() {
    static Z_CERT_CTX* const ctx = [] {
        Z_LIB_CTX* lib = nullptr;
        Z_CERT_CTX* made = nullptr;
        if (Z_GLOBAL_init() != 0 || Z_LIB_CTX_new(nullptr, 0, &lib) != 0 || Z_CERT_CTX_new(lib, 0, 0, &made) != 0) {
            zel::fuzz::fail("no certificate context");
        }
        // The certificate context holds its own view of the library context.
        static_cast<void>(Z_LIB_CTX_free(lib));
        return made;
    }();
    return ctx;
}

inline constexpr const char* kZelFuzzCertificateHex = "308201ab30820151a00302010202147777eab88bf226fac152749b371f8f6e90d82c03300a06082a8648ce3d040302301d310d300b06035504030c0473656564310c300a060355040a0c035a656c301e170d3236313231343139343531365a170d3236313231353139343531365a301d310d300b06035504030c0473656564310c300a060355040a0c035a656c3059301306072a8648ce3d020106082a8648ce3d0301070342000478007d06d79fd65cf76905641214708d9cb10350dd682861eb647a582f4a240beac7eea74b7c36da2ab443843b7d08b836e72227dac67a442522fb5fefea5582a36f306d301d0603551d0e041604146003097eceec855b98bc167c3de9e5e2ea85f168301f0603551d230418301680146003097eceec855b98bc167c3de9e5e2ea85f168300f0603551d130101ff040530030101ff301a0603551d11041330118209612e6578616d706c6587040a000001300a06082a8648ce3d0403020348003045022022ce7398ee96ff3193c10cc945805c1b40cd096e94dc4e4176226c1c413959d4022100990c94e63f0adeaef3d2f2498fd8da176fcfec2a666087334889fcce33f22db6";
inline constexpr const char* kZelFuzzRequestHex = "3081c5306e020100300c310a300806035504030c01723059301306072a8648ce3d020106082a8648ce3d0301070342000478007d06d79fd65cf76905641214708d9cb10350dd682861eb647a582f4a240beac7eea74b7c36da2ab443843b7d08b836e72227dac67a442522fb5fefea5582a000300a06082a8648ce3d04030203470030440220320e301fdfb17608d46a9aa5a1b9f96a8ef0d44e8dec353627f49281ada8032d02201afdc74d939c10c6f6d33adf50196092742233a6c644ed26fda63a80b161bed1";
