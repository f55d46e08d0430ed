#pragma once

// Helpers the kernel tests share: a memory object, an owning cipher context, the AES
// implementations as the processor probe selects them, and OpenSSL's EVP as the oracle.

#include "base/mem.h"
#include "harness/Bytes.h"
#include "kernel/cipher.h"
#include "ZEL/Scoped.h"

#include <openssl/evp.h>

#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace zel::test {

class TestMem {
public:
    TestMem();
    TestMem(const TestMem&) = delete;
    TestMem& operator=(const TestMem&) = delete;
    Z_MEM* get() const { return m_mem.get(); }

private:
    ZEL::UniquePtr<Z_MEM> m_mem;
};

// A memory object over the C allocator that keeps a ledger of the blocks it handed out.
// When a block comes back it notes whether every byte of it was zero (a block that held a
// key must be wiped before it is freed) and whether the block was its own at all.
class LedgerMem {
public:
    LedgerMem();
    ~LedgerMem();
    LedgerMem(const LedgerMem&) = delete;
    LedgerMem& operator=(const LedgerMem&) = delete;
    Z_MEM* get() { return &m_mem; }

    std::size_t live() const { return m_blocks.size(); }
    std::size_t allocations() const { return m_allocations; }
    // Sizes of the blocks freed with some byte not zero.
    const std::vector<std::size_t>& unwipedFrees() const { return m_unwiped; }
    // Frees of blocks this object never handed out (or handed back already).
    int strayFrees() const { return m_stray; }
    // Whether some block still held holds these bytes anywhere in it.
    bool holds(const Bytes& bytes) const;

private:
    static LedgerMem* self(Z_MEM* mem);
    static ZiStatus allocate(void** out, std::uint32_t size, Z_MEM* mem, std::uint32_t flags);
    static ZiStatus resize(void** holder, std::uint32_t newSize, Z_MEM* mem, std::uint32_t oldSize, std::uint32_t flags);
    static ZiStatus release(void* ptr, Z_MEM* mem);

    Z_MEM_METHOD m_table{};
    Z_MEM m_mem{};
    std::map<void*, std::size_t> m_blocks;
    std::size_t m_allocations = 0;
    std::vector<std::size_t> m_unwiped;
    int m_stray = 0;
};

// A saved state split into its fields (each a 2-byte count and its bytes), and joined again.
// A nested context's fields stand in line with the others.
std::vector<Bytes> stateFields(const Bytes& state);
Bytes joinStateFields(const std::vector<Bytes>& fields);

// A cipher context that fails the calling test on any unexpected status.
class CipherCtx {
public:
    explicit CipherCtx(const Z_CIPHER_METHOD* method);
    CipherCtx(const CipherCtx&) = delete;
    CipherCtx& operator=(const CipherCtx&) = delete;

    Z_CIPHER_CTX* get() const { return m_ctx.get(); }

    // Keys (keeping a key copy so the state can be exported) and sets the IV when given.
    void start(const Bytes& key, bool encrypt, const Bytes& iv = {});
    Bytes update(const Bytes& in);
    Bytes exportState();
    void importState(const Bytes& state);

private:
    TestMem m_mem;
    ZEL::UniquePtr<Z_CIPHER_CTX> m_ctx;  // goes before the memory it was drawn from
};

enum class Mode { Ecb, Cbc, Cfb, Ofb, Ctr };
const char* modeName(Mode mode);

// One AES implementation's records (null where it has none).
struct AesRecords {
    std::string name;
    const Z_CIPHER_METHOD* ecb = nullptr;
    const Z_CIPHER_METHOD* cbc = nullptr;
    const Z_CIPHER_METHOD* cfb = nullptr;
    const Z_CIPHER_METHOD* ofb = nullptr;
    const Z_CIPHER_METHOD* ctr = nullptr;
    const Z_CIPHER_METHOD* record(Mode mode) const;
};
inline void PrintTo(const AesRecords& r, std::ostream* os) { *os << r.name; }

// "C tiny"; "core2 64" and "x86 intel" as the selectors choose them on a synthetic processor
// without and with the AES instructions; "x86 intel len" (its CTR record only).
std::vector<AesRecords> allAesImplementations();
// Whether this machine can run the AES-instruction records.
bool processorHasAes();

// Replaces CPUID with a synthetic processor (leaves 0, 1 and the vendor's extended leaves)
// for the lifetime of the object, and forgets the probe's cache before and after.
class SyntheticCpu {
public:
    SyntheticCpu(const char vendor[13], std::uint32_t leaf1Eax, std::uint32_t leaf1Ecx, std::uint32_t leaf1Edx,
                 std::uint32_t extendedEdx = 0, std::uint32_t maxLeaf = 1);
    ~SyntheticCpu();
};

const EVP_CIPHER* opensslAes(Mode mode, std::size_t keyLength);
Bytes opensslCrypt(Mode mode, const Bytes& key, const Bytes& iv, const Bytes& data, bool encrypt);
Bytes opensslEcbEncrypt(const Bytes& key, const Bytes& data);

}  // namespace zel::test
