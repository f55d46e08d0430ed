#pragma once

// Helpers the public-key node tests share: a chain of nodes built over the test's memory
// object, items given as hexadecimal numbers, raw RSA through a chain, and RSA keys made by
// Python (the cryptography package and sympy) as the oracle.

#include "kernel/mpb/tests/MpbTestSupport.h"
#include "kernel/pk/pk_node.h"

#include <signal.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace zel::test {

// The nodes of the methods in order, the first at the head; each node's state is made and
// freed as the chain container does it.
class TestChain {
public:
    TestChain(Z_MEM* mem, std::initializer_list<const Z_PK_METHOD*> methods);
    ~TestChain();
    TestChain(const TestChain&) = delete;
    TestChain& operator=(const TestChain&) = delete;
    Z_PK_CHAIN* head() { return m_nodes.empty() ? nullptr : m_nodes.front(); }

    // Class-33 or other byte items from hexadecimal text (an empty text gives an empty item).
    ZiStatus setHex(std::int32_t cls, std::int32_t id, const std::string& hex);
    ZiStatus setInt(std::int32_t cls, std::int32_t id, std::int32_t value);
    ZiStatus setPointer(std::int32_t cls, std::int32_t id, void* pointer);
    // A class-33 number as hexadecimal text ("" when the chain answers with no bytes).
    std::string getHex(std::int32_t cls, std::int32_t id, ZiStatus* rc);

    // Raw RSA through the chain on a hexadecimal number; the result as hexadecimal text.
    std::string raw(std::uint32_t operation, const std::string& in, ZiStatus* rc);

private:
    Z_MEM* m_mem;
    std::vector<Z_PK_CHAIN*> m_nodes;
    Z_MPB_CTX* m_ctx = nullptr;
};

// An RSA key as hexadecimal numbers: primes in the order the nodes number them, with their
// exponents and coefficients (coefficient i = (p0 ... p(i-1))^-1 mod pi; none for the first).
struct RsaKeyHex {
    std::string n, e, d;
    std::vector<std::string> primes, exponents, coefficients;
    std::string pem;  // PKCS #8 PEM of a two-prime key (empty for more primes)
};
// Instructions a child process runs in `work`, counted by single-stepping it (ptrace) from
// the parent; -1 when the child could not be traced. `work` runs in the child only, which
// starts from a copy of the parent's heap; `warmUp` runs there first, uncounted (the same
// work run once before leaves the allocator's lists as the counted run will find them).
template <typename Work, typename WarmUp>
long singleSteppedInstructions(Work work, WarmUp warmUp) {
    const pid_t child = fork();
    if (child == 0) {
        warmUp();
        if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(1);
        raise(SIGSTOP);
        work();
        raise(SIGSTOP);
        _exit(0);
    }
    if (child < 0) return -1;
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFSTOPPED(status)) return -1;
    long count = 0;
    for (;;) {
        if (ptrace(PTRACE_SINGLESTEP, child, nullptr, nullptr) != 0) {
            count = -1;
            break;
        }
        if (waitpid(child, &status, 0) != child || !WIFSTOPPED(status)) {
            count = -1;
            break;
        }
        if (WSTOPSIG(status) == SIGSTOP) break;
        ++count;
    }
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    return count;
}

template <typename Work>
long singleSteppedInstructions(Work work) {
    return singleSteppedInstructions(work, [] {});
}

// Keys made by Python: `primes` primes of about bits/primes bits each, public exponent e.
std::vector<RsaKeyHex> pythonRsaKeys(int bits, int primes, int count, int e = 65537);
// Gives the key's numbers to a chain (without d when `withD` is false).
void setKey(TestChain& chain, const RsaKeyHex& key, bool withD = true, bool withPrimes = true);

// A generated key read back from a key-generation node (class-33 items as hexadecimal).
struct Generated {
    std::string n, e, d;
    std::vector<std::string> primes, exponents, coefficients;
};
Generated readKey(TestChain& chain, int primes);
// Python checks the numbers (sympy, and RSAPrivateNumbers(...).private_key() for two primes)
// and writes the PKCS #1 encoding (multi-prime with OtherPrimeInfos), which
// `openssl pkey -check` must find valid; a two-prime modulus must have `bits` bits.
void checkWithOracles(const Generated& key, int bits);
std::string hexNumber(int value);

// A key-generation test's memory and seeded random.
struct KeygenFixture {
    MpbFixture f;
    SeededRandom random{f.ledger().get(), 2026};
};

}  // namespace zel::test
