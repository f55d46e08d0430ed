#pragma once

// A certificate context for the conformance tests, with the findings a check recorded on a
// certificate or a revocation list read back (and cleared) as (function, reason) pairs, and the
// fixtures written by chk_fixtures.py.

#include "CrlFixture.h"

#include "base/err_list.h"
#include "cert/cert_internal.h"
#include "pkix/crl/crl_internal.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

#ifndef ZEL_CONFORM_TEST_DIR
#error "ZEL_CONFORM_TEST_DIR names the folder of the fixture scripts"
#endif

namespace zel::test {

using Finding = std::pair<std::uint32_t, std::uint32_t>;  // function, reason
using Findings = std::vector<Finding>;

class ConformTest : public CrlTest {
protected:
    // The certificate's findings, oldest first; the list is emptied.
    Findings findings(Z_CERT* cert, std::uint32_t library = 35) {
        const void* record = nullptr;
        EXPECT_EQ(zi_cert_ctx_get_method(ctx, ZI_CERT_M_ERRORS, Z_CERT_TYPE_NONE, &record), 0);
        Findings out;
        while (Zi_ERR_ENTRY* entry = zi_cert_op<ZiCertNextErrorFn>(record, 1)(cert, ZI_ERR_LIST_ADVANCE)) {
            out.push_back(split(entry, library));
        }
        static_cast<void>(zi_cert_op<int (*)(void*)>(record, 2)(cert));
        return out;
    }

    Findings crlFindings(Z_CRL* crl) {
        Findings out;
        while (Zi_ERR_ENTRY* entry = crl->method->nextError(crl, ZI_ERR_LIST_ADVANCE)) out.push_back(split(entry, 45));
        static_cast<void>(crl->method->clearErrors(crl));
        return out;
    }

    // Every fixture the script writes, by name.
    std::map<std::string, Bytes> fixtures() {
        TempDir dir;
        const ProcessResult made =
            runProcess({kSystemPython, std::string(ZEL_CONFORM_TEST_DIR) + "/chk_fixtures.py", dir.path().string()});
        EXPECT_EQ(made.exitCode, 0) << made.err;
        std::map<std::string, Bytes> out;
        for (const auto& file : std::filesystem::directory_iterator(dir.path())) {
            if (file.path().extension() == ".der") out[file.path().stem().string()] = fileBytes(file.path());
        }
        return out;
    }

private:
    static Finding split(Zi_ERR_ENTRY* entry, std::uint32_t library) {
        std::uint32_t code = 0;
        EXPECT_EQ(zi_err_entry_code(entry, &code), 0);
        EXPECT_EQ(code >> 24, library);
        return {(code >> 12) & 0xFFF, code & 0xFFF};
    }
};

}  // namespace zel::test
