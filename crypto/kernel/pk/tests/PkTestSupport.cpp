#include "PkTestSupport.h"

#include "base/mem.h"
#include "harness/Process.h"
#include "harness/TempDir.h"

#include <gtest/gtest.h>

#include <sstream>

namespace zel::test {

TestChain::TestChain(Z_MEM* mem, std::initializer_list<const Z_PK_METHOD*> methods) : m_mem(mem) {
    EXPECT_EQ(zi_mpb_ctx_new(&m_ctx, mem), ZI_ST_OK);
    for (const Z_PK_METHOD* method : methods) {
        void* block = nullptr;
        EXPECT_EQ(zi_mem_call_alloc(&block, sizeof(Z_PK_CHAIN), mem, ZI_MEM_ZERO), ZI_ST_OK);
        auto* node = static_cast<Z_PK_CHAIN*>(block);
        node->mem = mem;
        node->owned = 1;
        node->method = method;
        if (method->stateSize != 0) {
            EXPECT_EQ(zi_mem_call_alloc(&node->state, method->stateSize, mem, ZI_MEM_ZERO), ZI_ST_OK);
        }
        if (method->init != nullptr) {
            EXPECT_EQ(method->init(node), ZI_ST_OK);
        }
        if (!m_nodes.empty()) m_nodes.back()->next = node;
        m_nodes.push_back(node);
    }
}

TestChain::~TestChain() {
    for (Z_PK_CHAIN* node : m_nodes) {
        if (node->method->cleanup != nullptr) node->method->cleanup(node);
        if (node->state != nullptr) zi_mem_free_wipe(m_mem, node->state, node->method->stateSize);
        zi_mem_free_wipe(m_mem, node, sizeof(Z_PK_CHAIN));
    }
    zi_mpb_ctx_free(m_ctx, ZI_MPB_WIPE);
}

ZiStatus TestChain::setHex(std::int32_t cls, std::int32_t id, const std::string& hex) {
    Bytes bytes = hex.empty() ? Bytes{} : fromHex(hex.size() % 2 != 0 ? "0" + hex : hex);
    Z_DATA value{static_cast<std::uint32_t>(bytes.size()), bytes.empty() ? nullptr : bytes.data()};
    return head()->method->setInfo(head(), cls, id, &value);
}

ZiStatus TestChain::setInt(std::int32_t cls, std::int32_t id, std::int32_t value) {
    return head()->method->setInfo(head(), cls, id, &value);
}

ZiStatus TestChain::setPointer(std::int32_t cls, std::int32_t id, void* pointer) {
    return head()->method->setInfo(head(), cls, id, pointer);
}

std::string TestChain::getHex(std::int32_t cls, std::int32_t id, ZiStatus* rc) {
    Z_DATA query{0, nullptr};
    *rc = head()->method->getInfo(head(), cls, id, &query);
    if (*rc || query.length == 0) return "";
    Bytes bytes(query.length, 0);
    Z_DATA value{query.length, bytes.data()};
    *rc = head()->method->getInfo(head(), cls, id, &value);
    bytes.resize(value.length);
    std::string hex = toHex(bytes);
    while (hex.size() > 1 && hex[0] == '0') hex.erase(0, 1);
    return hex;
}

std::string TestChain::raw(std::uint32_t operation, const std::string& in, ZiStatus* rc) {
    Z_MPB_INT* x = nullptr;
    Z_MPB_INT* y = nullptr;
    EXPECT_EQ(zi_mpb_new(&x, m_mem), ZI_ST_OK);
    EXPECT_EQ(zi_mpb_new(&y, m_mem), ZI_ST_OK);
    m_ctx->status = ZI_ST_OK;
    Bytes bytes = fromHex(in.size() % 2 != 0 ? "0" + in : in);
    EXPECT_EQ(zi_mpb_from_bytes(x, bytes.data(), static_cast<std::uint32_t>(bytes.size()), m_ctx), ZI_ST_OK);
    ZI_PK_RAW_ARGS args{m_ctx, x, y, 0};
    *rc = head()->method->operate(head(), &args, operation);
    const std::string out = *rc ? "" : hexOf(y);
    zi_mpb_free(x, ZI_MPB_WIPE);
    zi_mpb_free(y, ZI_MPB_WIPE);
    return out;
}

std::vector<RsaKeyHex> pythonRsaKeys(int bits, int primes, int count, int e) {
    const std::string script = R"(
import sys, sympy, random
from cryptography.hazmat.primitives.asymmetric import rsa
from cryptography.hazmat.primitives import serialization
bits, k, count, e = (int(v) for v in sys.stdin.read().split())
random.seed(bits * 131 + k * 7 + count)
h = lambda x: format(x, 'x')
for _ in range(count):
    if k == 2:
        key = rsa.generate_private_key(public_exponent=e, key_size=bits)
        pn = key.private_numbers()
        ps = [pn.p, pn.q]
        d = pn.d
        pem = key.private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.PKCS8,
                                serialization.NoEncryption()).hex()
    else:
        while True:
            ps, left = [], bits
            for i in range(k):
                b = left // (k - i)
                ps.append(sympy.randprime(3 * 2**(b - 2), 2**b))
                left -= b
            phi = 1
            for p in ps:
                phi *= p - 1
            if len(set(ps)) == k and sympy.gcd(phi, e) == 1:
                break
        d = pow(e, -1, phi)
        pem = '-'
    n = 1
    for p in ps:
        n *= p
    coefs, prod = [], ps[0]
    for p in ps[1:]:
        coefs.append(pow(prod, -1, p))
        prod *= p
    print(h(n), h(e), h(d), ' '.join(h(p) for p in ps), ' '.join(h(d % (p - 1)) for p in ps),
          ' '.join(h(c) for c in coefs), pem)
)";
    std::istringstream out(runPython(script, std::to_string(bits) + " " + std::to_string(primes) + " " +
                                                 std::to_string(count) + " " + std::to_string(e)));
    std::vector<RsaKeyHex> keys;
    std::string line;
    while (std::getline(out, line)) {
        std::istringstream in(line);
        RsaKeyHex key;
        in >> key.n >> key.e >> key.d;
        key.primes.resize(primes);
        key.exponents.resize(primes);
        key.coefficients.resize(primes - 1);
        for (auto& v : key.primes) in >> v;
        for (auto& v : key.exponents) in >> v;
        for (auto& v : key.coefficients) in >> v;
        std::string pem;
        in >> pem;
        if (pem != "-") {
            const Bytes bytes = fromHex(pem);
            key.pem.assign(bytes.begin(), bytes.end());
        }
        keys.push_back(key);
    }
    EXPECT_EQ(keys.size(), static_cast<std::size_t>(count));
    return keys;
}

void setKey(TestChain& chain, const RsaKeyHex& key, bool withD, bool withPrimes) {
    EXPECT_EQ(chain.setHex(ZI_PK_CLASS_RSA_KEY, ZI_RSA_ITEM_MODULUS, key.n), ZI_ST_OK);
    EXPECT_EQ(chain.setHex(ZI_PK_CLASS_RSA_KEY, ZI_RSA_ITEM_PUBLIC_EXPONENT, key.e), ZI_ST_OK);
    if (withD) {
        EXPECT_EQ(chain.setHex(ZI_PK_CLASS_RSA_KEY, ZI_RSA_ITEM_PRIVATE_EXPONENT, key.d), ZI_ST_OK);
    }
    if (!withPrimes) return;
    for (std::size_t i = 0; i < key.primes.size(); ++i) {
        const int at = static_cast<int>(i);
        EXPECT_EQ(chain.setHex(ZI_PK_CLASS_RSA_KEY, zi_rsa_item_prime(at), key.primes[i]), ZI_ST_OK);
        EXPECT_EQ(chain.setHex(ZI_PK_CLASS_RSA_KEY, zi_rsa_item_exponent(at), key.exponents[i]), ZI_ST_OK);
        if (i > 0) {
            EXPECT_EQ(chain.setHex(ZI_PK_CLASS_RSA_KEY, zi_rsa_item_coefficient(at), key.coefficients[i - 1]),
                      ZI_ST_OK);
        }
    }
}

std::string hexNumber(int value) {
    std::ostringstream hex;
    hex << std::hex << value;
    return hex.str();
}

Generated readKey(TestChain& chain, int primes) {
    Generated key;
    ZiStatus rc;
    key.n = chain.getHex(ZI_PK_CLASS_RSA_KEY, ZI_RSA_ITEM_MODULUS, &rc);
    EXPECT_EQ(rc, ZI_ST_OK);
    key.e = chain.getHex(ZI_PK_CLASS_RSA_KEY, ZI_RSA_ITEM_PUBLIC_EXPONENT, &rc);
    key.d = chain.getHex(ZI_PK_CLASS_RSA_KEY, ZI_RSA_ITEM_PRIVATE_EXPONENT, &rc);
    for (int i = 0; i < primes; ++i) {
        key.primes.push_back(chain.getHex(ZI_PK_CLASS_RSA_KEY, zi_rsa_item_prime(i), &rc));
        EXPECT_EQ(rc, ZI_ST_OK);
        key.exponents.push_back(chain.getHex(ZI_PK_CLASS_RSA_KEY, zi_rsa_item_exponent(i), &rc));
        if (i > 0) key.coefficients.push_back(chain.getHex(ZI_PK_CLASS_RSA_KEY, zi_rsa_item_coefficient(i), &rc));
    }
    return key;
}

// Python checks the key and writes its PKCS #1 PEM (multi-prime with OtherPrimeInfos); the
// answer is "ok" or the reason.
namespace {
const char* kCheckScript = R"(
import sys, base64, sympy
from pyasn1.type import univ
from pyasn1.codec.der import encoder
from cryptography.hazmat.primitives.asymmetric import rsa
v = [int(t, 16) for t in sys.stdin.read().split()]
n, e, d, k = v[0], v[1], v[2], v[3]
ps, es, cs = v[4:4 + k], v[4 + k:4 + 2 * k], v[4 + 2 * k:]
prod = 1
for p in ps:
    assert sympy.isprime(p), 'a prime is not prime'
    prod *= p
assert prod == n, 'n is not the product of the primes'
assert all(es[i] == d % (ps[i] - 1) for i in range(k)), 'a prime exponent is wrong'
acc = ps[0]
for i in range(1, k):
    assert cs[i - 1] == pow(acc, -1, ps[i]), 'a coefficient is wrong'
    acc *= ps[i]
if k == 2:
    # PKCS #1 numbering: p = the second prime, q = the first, iqmp = q^-1 mod p.
    key = rsa.RSAPrivateNumbers(p=ps[1], q=ps[0], d=d, dmp1=es[1], dmq1=es[0], iqmp=cs[0],
                                public_numbers=rsa.RSAPublicNumbers(e, n)).private_key()
    assert key.key_size == n.bit_length()
seq = univ.Sequence()
fields = [1 if k > 2 else 0, n, e, d, ps[1], ps[0], es[1], es[0], cs[0]]
for i, f in enumerate(fields):
    seq.setComponentByPosition(i, univ.Integer(f))
if k > 2:
    others = univ.SequenceOf(componentType=univ.Sequence())
    for i in range(2, k):
        info = univ.Sequence()
        for j, f in enumerate((ps[i], es[i], cs[i - 1])):
            info.setComponentByPosition(j, univ.Integer(f))
        others.setComponentByPosition(i - 2, info)
    seq.setComponentByPosition(9, others)
der = base64.encodebytes(encoder.encode(seq)).decode()
print('-----BEGIN RSA PRIVATE KEY-----\n' + der + '-----END RSA PRIVATE KEY-----')
)";
}  // namespace

void checkWithOracles(const Generated& key, int bits) {
    std::string input = key.n + " " + key.e + " " + key.d + " " + std::to_string(key.primes.size());
    for (const auto& v : key.primes) input += " " + v;
    for (const auto& v : key.exponents) input += " " + v;
    for (const auto& v : key.coefficients) input += " " + v;
    const std::string pem = runPython(kCheckScript, input);
    TempDir dir;
    writeFile(dir / "key.pem", pem);
    const std::string verdict = runOpenssl({"pkey", "-in", (dir / "key.pem").string(), "-check", "-noout"});
    EXPECT_NE(verdict.find("valid"), std::string::npos) << verdict;
    // Two primes with their top two bits set make a modulus of the full length; three such
    // primes need not (their product may be one bit short), as the generation is specified.
    if (key.primes.size() == 2) {
        EXPECT_EQ(python("a.bit_length()", {{key.n}})[0], hexNumber(bits)) << "the modulus has the bits asked for";
    }
}

}  // namespace zel::test
