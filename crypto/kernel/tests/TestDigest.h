#pragma once

// A digest record made only for these tests: SHA-256 framing of our own over OpenSSL's
// SHA-256 compression function, with state descriptors, so the digest contexts can be tested
// before (and independently of) the kernel's own digest records.

#include "kernel/digest.h"

namespace zel::test {

const Z_DIGEST_METHOD* testSha256Method();
// Times the framing cleanup of the test record ran.
int& testDigestCleanups();

}  // namespace zel::test
