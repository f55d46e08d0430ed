/*
 * Gives the kernel tests their memory objects, cipher wrappers, AES implementations and OpenSSL
 * reference results. LedgerMem routes a memory object's calls into a record of live blocks, found
 * again through the object's user field, and notes foreign pointers and blocks released with data
 * still in them. CipherCtx turns status codes into test failures or exceptions. To obtain AES
 * records for other processors, a SyntheticCpu fills one global model that a CPUID hook answers
 * from, the selectors run, and its destructor removes the hook. Because that model is global, only
 * one SyntheticCpu should exist at a time.
 */
#include "KernelTestSupport.h"

#include "base/status.h"
#include "kernel/aes/aes.h"
#include "base/cpu_features.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cpuid.h>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace zel::test {

TestMem::TestMem() {
    if (zi_mem_new_default(m_mem.out()) != 0) throw std::runtime_error("no memory object");
}

// Starts from a copy of the system table, so entries other than the three replaced keep their
// usual behaviour. The memory object stores this object's address and that of m_table, so the
// ledger must stay where it is while contexts use it.
LedgerMem::LedgerMem() {
    m_table = *zi_mem_system_method();
    m_table.allocate = allocate;
    m_table.resize = resize;
    m_table.release = release;
    m_mem.method = &m_table;
    m_mem.user = reinterpret_cast<std::uintptr_t>(this);
}

// Frees what was never released, so a test that provokes or counts leftovers does not leak itself.
LedgerMem::~LedgerMem() {
    for (auto& [block, size] : m_blocks) std::free(block);
}

// Looks through every live block for the bytes, for example to see whether a secret is still in
// memory. A match must lie within one block, and an empty pattern matches any block of nonzero
// size.
bool LedgerMem::holds(const Bytes& bytes) const {
    for (const auto& [block, size] : m_blocks) {
        const auto* begin = static_cast<const std::uint8_t*>(block);
        if (std::search(begin, begin + size, bytes.begin(), bytes.end()) != begin + size) return true;
    }
    return false;
}

LedgerMem* LedgerMem::self(Z_MEM* mem) { return reinterpret_cast<LedgerMem*>(mem->user); }

ZiStatus LedgerMem::allocate(void** out, std::uint32_t size, Z_MEM* mem, std::uint32_t flags) {
    // malloc(0) may return null, which would look like exhausted memory. The ledger still records
    // the requested size of 0.
    void* block = std::malloc(size != 0 ? size : 1);
    if (block == nullptr) return ZI_ST_NO_MEMORY;
    if (flags & ZI_MEM_ZERO) std::memset(block, 0, size);
    self(mem)->m_blocks[block] = size;
    ++self(mem)->m_allocations;
    *out = block;
    return ZI_ST_OK;
}

// Always moves to a new block, even when shrinking, so code that keeps using the old pointer
// cannot work by luck. A null old pointer makes it a plain allocation.
ZiStatus LedgerMem::resize(void** holder, std::uint32_t newSize, Z_MEM* mem, std::uint32_t, std::uint32_t flags) {
    LedgerMem* ledger = self(mem);
    void* old = *holder;
    std::size_t oldSize = 0;
    if (old != nullptr) {
        auto found = ledger->m_blocks.find(old);
        if (found == ledger->m_blocks.end()) {
            ++ledger->m_stray;
            return ZI_ST_FAILED;
        }
        oldSize = found->second;
    }
    void* fresh = nullptr;
    // A nonzero status returns early with the old block and *holder untouched, so the caller still
    // owns what it had.
    if (ZiStatus rc = allocate(&fresh, newSize, mem, 0)) return rc;
    std::size_t keep = oldSize < newSize ? oldSize : newSize;
    if (keep != 0) std::memcpy(fresh, old, keep);
    // Only the grown part is cleared: from 16 to 40 bytes, 16 are copied and 24 zeroed. That is
    // why allocate is called above without the flag.
    if ((flags & ZI_MEM_ZERO) && newSize > keep) std::memset(static_cast<char*>(fresh) + keep, 0, newSize - keep);
    if (old != nullptr) {
        ledger->m_blocks.erase(old);
        std::free(old);
    }
    *holder = fresh;
    return ZI_ST_OK;
}

ZiStatus LedgerMem::release(void* ptr, Z_MEM* mem) {
    if (ptr == nullptr) return ZI_ST_OK;
    LedgerMem* ledger = self(mem);
    auto found = ledger->m_blocks.find(ptr);
    if (found == ledger->m_blocks.end()) {
        ++ledger->m_stray;
        return ZI_ST_OK;  // not ours: leave it alone
    }
    const auto* bytes = static_cast<const std::uint8_t*>(ptr);
    // The contents have to be read before the block is freed. One nonzero byte is enough to record
    // the block, once, by its size.
    for (std::size_t i = 0; i < found->second; ++i) {
        if (bytes[i] != 0) {
            ledger->m_unwiped.push_back(found->second);
            break;
        }
    }
    ledger->m_blocks.erase(found);
    std::free(ptr);
    return ZI_ST_OK;
}

// Splits a state into fields, each a two-byte big-endian length and then that many bytes: 00 02 AA
// BB 00 00 gives the field AA BB and an empty one. A single byte left at the end stops the loop
// and is rejected by the check after it.
std::vector<Bytes> stateFields(const Bytes& state) {
    std::vector<Bytes> fields;
    std::size_t at = 0;
    while (at + 2 <= state.size()) {
        std::size_t n = static_cast<std::size_t>(state[at]) << 8 | state[at + 1];
        if (at + 2 + n > state.size()) throw std::runtime_error("field runs past the state");
        fields.emplace_back(state.begin() + static_cast<long>(at + 2), state.begin() + static_cast<long>(at + 2 + n));
        at += 2 + n;
    }
    if (at != state.size()) throw std::runtime_error("bytes after the last field");
    return fields;
}

// The inverse of stateFields. A field may have at most 65535 bytes, the most that two length bytes
// can express.
Bytes joinStateFields(const std::vector<Bytes>& fields) {
    Bytes state;
    for (const Bytes& f : fields) {
        state.push_back(static_cast<std::uint8_t>(f.size() >> 8));
        state.push_back(static_cast<std::uint8_t>(f.size()));
        state.insert(state.end(), f.begin(), f.end());
    }
    return state;
}

CipherCtx::CipherCtx(const Z_CIPHER_METHOD* method) {
    ZiStatus rc = zi_cipher_ctx_new(m_ctx.out(), method, m_mem.get());
    if (rc != 0) throw std::runtime_error("zi_cipher_ctx_new failed: " + std::to_string(rc.number()));
}

// A failed ASSERT leaves only this method, not the test that called it. An empty iv skips the call
// that sets it, as for ECB.
void CipherCtx::start(const Bytes& key, bool encrypt, const Bytes& iv) {
    ASSERT_EQ(zi_cipher_ctx_set_key(m_ctx.get(), key.data(), static_cast<std::uint32_t>(key.size()), encrypt ? 1 : 0,
                                    ZI_CIPHER_INIT_KEEP_KEY),
              ZI_ST_OK);
    if (!iv.empty()) {
        ASSERT_EQ(zi_cipher_ctx_set_iv(m_ctx.get(), iv.data(), static_cast<std::uint32_t>(iv.size()), 0), ZI_ST_OK);
    }
}

// The output has exactly the input's size, so this suits calls that add no padding.
Bytes CipherCtx::update(const Bytes& in) {
    Bytes out(in.size(), 0);
    ZiStatus rc = zi_cipher_ctx_update(m_ctx.get(), out.data(), in.data(), static_cast<std::uint32_t>(in.size()));
    EXPECT_EQ(rc, ZI_ST_OK);
    return out;
}

// The first call, with a null buffer, asks for the length; the second writes the state and must
// report the same length again.
Bytes CipherCtx::exportState() {
    std::uint32_t length = 0;
    EXPECT_EQ(zi_cipher_ctx_export_state(m_ctx.get(), nullptr, &length, 0), ZI_ST_OK);
    Bytes state(length);
    EXPECT_EQ(zi_cipher_ctx_export_state(m_ctx.get(), state.data(), &length, length), ZI_ST_OK);
    EXPECT_EQ(length, state.size());
    return state;
}

void CipherCtx::importState(const Bytes& state) {
    std::uint32_t used = 0;
    ASSERT_EQ(zi_cipher_ctx_import_state(m_ctx.get(), state.data(), &used, static_cast<std::uint32_t>(state.size())), ZI_ST_OK);
    // The import must consume the whole state; leftover bytes would mean that the two sides
    // disagree about its format.
    ASSERT_EQ(used, state.size());
}

const char* modeName(Mode mode) {
    switch (mode) {
    case Mode::Ecb: return "ECB";
    case Mode::Cbc: return "CBC";
    case Mode::Cfb: return "CFB128";
    case Mode::Ofb: return "OFB";
    case Mode::Ctr: return "CTR";
    }
    return "?";
}

const Z_CIPHER_METHOD* AesRecords::record(Mode mode) const {
    switch (mode) {
    case Mode::Ecb: return ecb;
    case Mode::Cbc: return cbc;
    case Mode::Cfb: return cfb;
    case Mode::Ofb: return ofb;
    case Mode::Ctr: return ctr;
    }
    return nullptr;
}

namespace {

struct CpuModel {
    char vendor[13];
    std::uint32_t maxLeaf, eax, ecx, edx, extendedEdx;
};

// Global because the hook is a plain function that receives nothing but the leaf number.
CpuModel g_model;

ZI_CPUID_REGS syntheticCpuid(std::uint32_t leaf) {
    ZI_CPUID_REGS r{};
    if (leaf == 0) {
        r.eax = g_model.maxLeaf;
        // CPUID returns the vendor string in the order EBX, EDX, ECX, so "GenuineIntel" is split
        // into "Genu", "ineI" and "ntel".
        std::memcpy(&r.ebx, g_model.vendor, 4);
        std::memcpy(&r.edx, g_model.vendor + 4, 4);
        std::memcpy(&r.ecx, g_model.vendor + 8, 4);
    } else if (leaf == 1) {
        r.eax = g_model.eax;
        r.ecx = g_model.ecx;
        r.edx = g_model.edx;
    } else if (leaf == 0x80000000 || leaf == 0xC0000000) {
        // Names the highest leaf of the range, 0x80000000 answering 0x80000001, which tells the
        // caller that the feature leaf may be queried. Leaves not handled here return zeros.
        r.eax = leaf + 1;
    } else if (leaf == 0x80000001 || leaf == 0xC0000001) {
        r.edx = g_model.extendedEdx;
    }
    return r;
}

constexpr std::uint32_t kAesBit = 1u << 25;
constexpr std::uint32_t kPclmulBit = 1u << 1;

// The selectors must run while cpu is alive; the records they return are used after it is gone.
// CFB and OFB are not assigned here.
AesRecords selected(const std::string& name, std::uint32_t ecx) {
    SyntheticCpu cpu("GenuineIntel", 0x000306C3, ecx, 0x178BFBFF);
    AesRecords r;
    r.name = name;
    r.ecb = zi_xts_ecb_method_select();
    r.cbc = zi_aes_cbc_method_select();
    r.ctr = zi_gcm_ctr_method_select();
    return r;
}

}  // namespace

SyntheticCpu::SyntheticCpu(const char vendor[13], std::uint32_t leaf1Eax, std::uint32_t leaf1Ecx,
                           std::uint32_t leaf1Edx, std::uint32_t extendedEdx, std::uint32_t maxLeaf) {
    // Copies the 12 characters and the terminator, so the argument must have 13 readable bytes.
    std::memcpy(g_model.vendor, vendor, 13);
    g_model.maxLeaf = maxLeaf;
    g_model.eax = leaf1Eax;
    g_model.ecx = leaf1Ecx;
    g_model.edx = leaf1Edx;
    g_model.extendedEdx = extendedEdx;
    // The model is complete before the hook goes in, and the reset comes last, so detection after
    // it sees only the new values.
    zi_cpu_set_cpuid_for_testing(syntheticCpuid);
    zi_cpu_reset_for_testing();
}

// Removes the hook altogether and does not bring back an enclosing SyntheticCpu's model.
SyntheticCpu::~SyntheticCpu() {
    zi_cpu_set_cpuid_for_testing(nullptr);
    zi_cpu_reset_for_testing();
}

// Asks the real processor, not the hook. A record selected under a SyntheticCpu may use
// instructions this machine lacks, so tests need this before running one. __get_cpuid returns 0 if
// the leaf does not exist, and ecx is then not read.
bool processorHasAes() {
    unsigned eax, ebx, ecx, edx;
    return __get_cpuid(1, &eax, &ebx, &ecx, &edx) && (ecx & kAesBit);
}

std::vector<AesRecords> allAesImplementations() {
    std::vector<AesRecords> all;
    AesRecords tiny{"C_tiny",
                    zi_method_aes_ecb_c_tiny(),
                    zi_method_aes_cbc_c_tiny(),
                    zi_method_aes_cfb128_c_tiny(),
                    zi_method_aes_ofb128_c_tiny(),
                    zi_method_aes_ctr_c_tiny()};
    all.push_back(tiny);
    all.push_back(selected("core2_64", 0x80202001));  // SSE3, SSSE3 ..., no AES
    all.push_back(selected("x86_intel", 0x80202001 | kAesBit | kPclmulBit));
    // Only CTR is assigned for this implementation, so callers must see whether a record offers
    // the mode they want.
    AesRecords len;
    len.name = "x86_intel_len";
    len.ctr = zi_method_aes_ctr_x86_intel_len();
    all.push_back(len);
    return all;
}

const EVP_CIPHER* opensslAes(Mode mode, std::size_t keyLength) {
    // 16 bytes select column 0 and 24 column 1; any other length falls to the 256-bit column, so
    // callers must pass 16, 24 or 32.
    int k = keyLength == 16 ? 0 : keyLength == 24 ? 1 : 2;
    static const EVP_CIPHER* const ecb[] = {EVP_aes_128_ecb(), EVP_aes_192_ecb(), EVP_aes_256_ecb()};
    static const EVP_CIPHER* const cbc[] = {EVP_aes_128_cbc(), EVP_aes_192_cbc(), EVP_aes_256_cbc()};
    static const EVP_CIPHER* const cfb[] = {EVP_aes_128_cfb128(), EVP_aes_192_cfb128(), EVP_aes_256_cfb128()};
    static const EVP_CIPHER* const ofb[] = {EVP_aes_128_ofb(), EVP_aes_192_ofb(), EVP_aes_256_ofb()};
    static const EVP_CIPHER* const ctr[] = {EVP_aes_128_ctr(), EVP_aes_192_ctr(), EVP_aes_256_ctr()};
    switch (mode) {
    case Mode::Ecb: return ecb[k];
    case Mode::Cbc: return cbc[k];
    case Mode::Cfb: return cfb[k];
    case Mode::Ofb: return ofb[k];
    case Mode::Ctr: return ctr[k];
    }
    return nullptr;
}

Bytes opensslCrypt(Mode mode, const Bytes& key, const Bytes& iv, const Bytes& data, bool encrypt) {
    EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
    Bytes out(data.size() + 32);
    int n = 0;
    int total = 0;
    // With padding switched off, ECB and CBC data must be whole 16-byte blocks, or the final call
    // fails and the function throws. The chain stops at the first failing step.
    bool ok = EVP_CipherInit_ex(c, opensslAes(mode, key.size()), nullptr, key.data(),
                                iv.empty() ? nullptr : iv.data(), encrypt ? 1 : 0) == 1 &&
              EVP_CIPHER_CTX_set_padding(c, 0) == 1 &&
              EVP_CipherUpdate(c, out.data(), &n, data.data(), static_cast<int>(data.size())) == 1;
    total = n;
    ok = ok && EVP_CipherFinal_ex(c, out.data() + total, &n) == 1;
    total += n;
    // Freed before the check, so the exception does not leak the context.
    EVP_CIPHER_CTX_free(c);
    if (!ok) throw std::runtime_error("OpenSSL cipher failed");
    out.resize(static_cast<std::size_t>(total));
    return out;
}

Bytes opensslEcbEncrypt(const Bytes& key, const Bytes& data) {
    return opensslCrypt(Mode::Ecb, key, {}, data, true);
}

}  // namespace zel::test
