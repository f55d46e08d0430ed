// The word methods, their size table and the modular context: every method against the
// generic one and against Python on single and double exponentiation, the chooser's table,
// the joint exponent code, the two-base table, control operations, no allocation once warmed
// up, wiped frees and the sticky status.

#include "MpbTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

namespace zel::test {
namespace {

// Checks modular exponentiation from the choice of a method by size up to whole exponentiations
// through a context. A test takes numbers, a status context and a counting allocator from
// MpbFixture, wraps the modular context in the class below, installs a modulus and possibly a
// method, and then exponentiates. The modulus has to be set first, because exponentiation without
// a method is an error. A failure stays in the status context and blocks later calls, so a test
// that provokes one resets the status or takes a new fixture before expecting success. The fixture
// is declared before the contexts, so they are released while its allocator still exists.
class ModCtx {
public:
    // A constructor cannot use the fatal gtest assertions, which return from the function, so a
    // failed creation is only recorded here.
    explicit ModCtx(Z_MEM* mem) { EXPECT_EQ(zi_modulus_new(&m_mod, mem), ZI_ST_OK); }
    ~ModCtx() { zi_pk_obj_free(m_mod); }
    // A copy would free the same context a second time.
    ModCtx(const ModCtx&) = delete;
    ModCtx& operator=(const ModCtx&) = delete;
    Z_MOD_CTX* get() { return m_mod; }

private:
    Z_MOD_CTX* m_mod = nullptr;
};

// Reduces a choice to a name that can be compared, with "none" both for a chooser that fails and
// for one that hands back no record.
const char* chosen(std::uint32_t size, std::uint32_t flags, ZiWordChooser chooser = zi_word_method_choose) {
    const Z_WORD_METHOD* method = nullptr;
    if (chooser(nullptr, &method, size, flags) != 0 || method == nullptr) return "none";
    return method->name;
}

TEST(WordMethods, TheSizeTableChoosesExactSizesAndFallsBackToWord) {
    // Bits round up to whole words before the lookup. 1985 bits need 32 words and get the 32-word
    // method, while 1984 bits are exactly 31 words, have no method of their own and fall back to
    // "Word".
    const struct {
        std::uint32_t bits;
        const char* name;
    } cases[] = {{2048, "word 16r32"}, {1985, "word 16r32"}, {1984, "Word"}, {521, "Word"}, {64, "Word"},
                 {128, "word c2"},     {1024, "word c16"},  {1100, "Word"}, {1, "Word"},   {65, "word c2"},
                 {16384, "word 16r256"}, {16385, "Word"}, {4096, "word 16r64"}, {768, "word 6r12"},
                 {704, "word c11"}, {1408, "word 11r22"}};
    for (const auto& c : cases) {
        EXPECT_STREQ(chosen(c.bits, ZI_WORD_SIZE_IN_BITS), c.name) << c.bits << " bits";
        // The default chooser ignores the size: each of these widths gets "Word".
        EXPECT_STREQ(chosen(c.bits, ZI_WORD_SIZE_IN_BITS, zi_word_method_default_choose), "Word");
    }
    // In words, each row's own size; the lower and upper bit bounds of each exact row.
    int rows = 0;
    const ZI_WORD_METHOD_ROW* table = zi_word_method_table(&rows);
    ASSERT_EQ(rows, 18);
    EXPECT_STREQ(chosen(0, ZI_WORD_SIZE_IN_BITS), "none");
    // From row 1 on, a row stands for one exact size: its lower, in words, must equal the words
    // field of the method it returns.
    for (int i = 1; i < rows; ++i) {
        const auto w = static_cast<std::uint32_t>(table[i].lower);
        const char* name = table[i].get()->name;
        EXPECT_STREQ(chosen(w, 0), name);
        // The smallest and largest bit counts that round up to w words: for w = 16 these are 961
        // and 1024.
        EXPECT_STREQ(chosen(64 * w - 63, ZI_WORD_SIZE_IN_BITS), name);
        EXPECT_STREQ(chosen(64 * w, ZI_WORD_SIZE_IN_BITS), name);
        // One bit fewer than the lower bound belongs to the next smaller size, so for w = 16 the
        // answer for 960 bits must be that for 15 words.
        EXPECT_STREQ(chosen(64 * w - 64, ZI_WORD_SIZE_IN_BITS), w - 1 == 0 ? "Word" : chosen(w - 1, 0));
        EXPECT_EQ(table[i].get()->words, w);
    }
}

// Random moduli of the method's own size (the generic method: a few sizes), each exponentiated
// by the method and by the generic method: single and double, against each other and Python.
TEST(WordMethods, EveryMethodGivesTheGenericResults) {
    std::mt19937_64 rng(31);
    int count = 0;
    const Z_WORD_METHOD* const* methods = zi_word_methods(&count);
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> ours;
    MpbFixture f;
    for (int i = 0; i < count; ++i) {
        const Z_WORD_METHOD* method = methods[i];
        // The largest sizes take short exponents, so the oracle's and the generic method's
        // work stays small; the kernels are the same for any exponent.
        for (int round = 0; round < 3; ++round) {
            // A words field of 0 marks a method without a fixed size; it gets a random length of 1
            // to 40 words.
            const int n = method->words != 0 ? static_cast<int>(method->words) : 1 + static_cast<int>(rng() % 40);
            const int exponentWords = n >= 32 ? 2 : n;
            // Up to 62 bits are taken off the top, which varies the leading zeros but still leaves
            // n words, since the top word keeps at least two bits. The modulus must be odd for
            // Montgomery reduction.
            const std::string m = hexOf(randomBits(rng, 64 * n - static_cast<int>(rng() % 63), true));
            // In round 1 the base is one word longer than the modulus and all ones, so it has to
            // be reduced before the exponentiation proper.
            const std::string g = hexOf(makeWords(rng, n + round % 2, round == 1 ? Shape::AllOnes : Shape::Random));
            const std::string h = hexOf(makeWords(rng, n, round == 2 ? Shape::SingleBit : Shape::Random));
            const std::string e1 = hexOf(makeWords(rng, exponentWords, Shape::Random));
            // After round 0 the second exponent has a single word, so the joint scan has to cope
            // with exponents of different lengths.
            const std::string e2 = hexOf(makeWords(rng, round == 0 ? exponentWords : 1, Shape::Random));
            std::string results[2];
            for (int pass = 0; pass < 2; ++pass) {
                const Z_WORD_METHOD* use = pass == 0 ? method : zi_word_method_generic();
                // Each pass gets a new context, so nothing prepared for the method under test can
                // reach the generic run.
                ModCtx mod(f.ledger().get());
                Z_MPB_INT* modulus = f.number(m);
                ASSERT_EQ(zi_mod_ctx_op(mod.get(), ZI_MOD_CTRL_SET_MODULUS, modulus, use, 0, f.ctx()), ZI_ST_OK)
                    << method->name;
                // An explicitly passed method must be installed as given, not replaced by one
                // chosen by size; otherwise both passes might run the same code.
                ASSERT_EQ(mod.get()->method, use);
                Z_MPB_INT* single = f.number();
                Z_MPB_INT* twin = f.number();
                ASSERT_EQ(zi_mpb_mod_exp(mod.get(), single, f.number(g), f.number(e1), 0, f.ctx()), ZI_ST_OK);
                ASSERT_EQ(zi_mod_ctx_double_exp(mod.get(), twin, f.number(g), f.number(e1), f.number(h), f.number(e2),
                                                modulus, 0, f.ctx()),
                          ZI_ST_OK);
                results[pass] = hexOf(single) + " " + hexOf(twin);
            }
            EXPECT_EQ(results[0], results[1]) << method->name << " against the generic method";
            ours.push_back(results[0]);
            // The columns become a to e in the expression below: base, exponent, second base,
            // second exponent, modulus.
            rows.push_back({g, e1, h, e2, m});
        }
    }
    const auto expected = python("(pow(a, b, e), pow(a, b, e) * pow(c, d, e) % e)", rows);
    // Three rounds per method put the rows in groups of three, so row 7 belongs to method 2.
    for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(ours[i], expected[i]) << methods[i / 3]->name;
}

// The modular multiply of each record: into and out of Montgomery form and the product.
TEST(WordMethods, EveryRecordsModularMultiply) {
    std::mt19937_64 rng(32);
    int count = 0;
    const Z_WORD_METHOD* const* methods = zi_word_methods(&count);
    MpbFixture f;
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> ours;
    for (int i = 0; i < count; ++i) {
        const Z_WORD_METHOD* method = methods[i];
        const int n = method->words != 0 ? static_cast<int>(method->words) : 5;
        const std::string m = hexOf(randomBits(rng, 64 * n, true));
        ModCtx mod(f.ledger().get());
        ASSERT_EQ(zi_mod_ctx_op(mod.get(), ZI_MOD_CTRL_SET_MODULUS, f.number(m), method, 0, f.ctx()), ZI_ST_OK);
        Words a = makeWords(rng, n, Shape::Random), b = makeWords(rng, n, Shape::Random);
        a.back() >>= 1;
        b.back() >>= 1;  // below the modulus, whose top bit is set
        Words r(4 * a.size()), t(4 * a.size()), twice(2 * a.size());
        // One function covers four operations, told apart by its arguments. With two operands it
        // gives a b / R mod m, where R = 2^(64n).
        method->modMultiply(mod.get(), r.data(), a.data(), b.data(), t.data());
        std::string line = hexOf(r.data(), n);
        // Passing the same pointer twice is the squaring case and must give the ordinary product's
        // value.
        method->modMultiply(mod.get(), r.data(), a.data(), a.data(), t.data());
        line += " " + hexOf(r.data(), n);
        // A null second operand turns a into Montgomery form, a R mod m.
        method->modMultiply(mod.get(), r.data(), a.data(), nullptr, t.data());
        line += " " + hexOf(r.data(), n);
        // Reduction takes an input of 2n words, so a fills the lower half and the upper half stays
        // zero.
        std::copy(a.begin(), a.end(), twice.begin());
        // A null first operand means that the second is only reduced, giving a / R mod m, the way
        // out of Montgomery form.
        method->modMultiply(mod.get(), r.data(), nullptr, twice.data(), t.data());
        line += " " + hexOf(r.data(), n);
        ours.push_back(line);
        rows.push_back({hexOf(a), hexOf(b), m, hexOf(Words{static_cast<ZiWord>(n)})});
    }
    const auto expected = python(
        "(lambda R: (a * b * pow(R, -1, c) % c, a * a * pow(R, -1, c) % c, a * R % c, a * pow(R, -1, c) % c))"
        "(2**(64*d))",
        rows);
    for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(ours[i], expected[i]) << methods[i]->name;
}

TEST(WordMethods, JointExponentCodes) {
    MpbFixture f;
    std::uint8_t* code = nullptr;
    ASSERT_EQ(zi_mpb_exp_code_joint(f.number("1"), f.number("1"), &code, f.ledger().get(), 0, f.ctx()), ZI_ST_OK);
    // The first two bytes hold the length of the whole code, high byte first: 0 and 10 for these
    // ten bytes. The last two are the zero pair that ends it.
    EXPECT_EQ(std::vector<std::uint8_t>(code, code + 10), (std::vector<std::uint8_t>{0, 10, 2, 16, 0, 0, 10, 0, 0, 0}));
    // Freeing needs the size of the block, which is worked out again from the same two exponents,
    // so they must not change in between.
    zi_mpb_exp_code_free(code, zi_mpb_exp_code_joint_size(f.number("1"), f.number("1")), f.ledger().get());

    // The set bits of the two exponents lie 300 places apart, more than one byte can count, so the
    // code must contain at least one pair 0, 255.
    Z_MPB_INT* big = f.number("1" + std::string(75, '0'));  // 2^300
    ASSERT_EQ(zi_mpb_exp_code_joint(big, f.number("1"), &code, f.ledger().get(), 0, f.ctx()), ZI_ST_OK);
    bool has255 = false;
    const std::uint8_t* p = code + ZI_EXP_CODE_HEADER;
    // The pairs start after the header and run up to the first pair of two zeros, where p is left
    // standing.
    for (; !(p[1] == 0 && p[0] == 0); p += 2) has255 |= p[0] == 0 && p[1] == 255;
    EXPECT_TRUE(has255);
    // The stored length includes the header and the closing zero pair, hence the 2 added to p.
    EXPECT_EQ((code[0] << 8) | code[1], p + 2 - code);
    zi_mpb_exp_code_free(code, zi_mpb_exp_code_joint_size(big, f.number("1")), f.ledger().get());

    Z_MPB_INT* none = f.number("0");
    ASSERT_EQ(zi_mpb_exp_code_joint(none, none, &code, f.ledger().get(), 0, f.ctx()), ZI_ST_OK);
    // With both exponents zero the call succeeds but has no code to give. It must reset the
    // pointer, which still holds the address of the block freed above.
    EXPECT_EQ(code, nullptr);
}

// Multiplications of the two-base table, counted.
int g_multiplications = 0;
// A Montgomery multiplication, x y / R mod m, that can stand in for a method's own. The product is
// formed in p first, so out may be the same memory as x or y.
void countingMultiply(ZI_EXP_STATE* st, ZiWord* out, const ZiWord* x, const ZiWord* y) {
    ++g_multiplications;
    std::vector<ZiWord> p(2 * static_cast<std::size_t>(st->s));
    zi_word_mul(p.data(), x, st->s, y, st->s);
    zi_word_mont_reduce(out, p.data(), st->modulus, st->s, st->inverse);
}

TEST(WordMethods, TheTwoBaseTable) {
    std::mt19937_64 rng(33);
    MpbFixture f;
    const int n = 3;
    const std::string m = hexOf(randomBits(rng, 64 * n, true));
    Z_MPB_MODULUS record;
    zi_mpb_modulus_init(&record, f.ledger().get());
    ASSERT_EQ(zi_mpb_modulus_set(&record, f.number(m), f.ctx()), ZI_ST_OK);
    Words g = makeWords(rng, n, Shape::Random), h = makeWords(rng, n, Shape::Random);
    // Clearing the top bit puts the base below the modulus, whose top bit is set.
    g.back() >>= 1;
    h.back() >>= 1;
    // Sixteen entries of n words, filled with a nonzero value so that an entry left unwritten
    // cannot pass for a zero.
    Words table(16 * static_cast<std::size_t>(n), 0x77);
    ZI_EXP_STATE st{};
    st.s = st.n = n;
    // The state only points into record, so record must stay alive until the table has been built.
    st.modulus = record.modulus.words;
    st.conversion = record.rSquared.words;
    st.inverse = record.inverse;
    st.base1 = g.data();
    st.base2 = h.data();
    st.table = table.data();
    st.multiply = countingMultiply;
    g_multiplications = 0;
    EXPECT_EQ(zi_mpb_two_base_table(&st), ZI_ST_OK);
    // Fifteen allows one multiplication for each entry from 1 to 15, including those that bring g
    // and h into Montgomery form.
    EXPECT_EQ(g_multiplications, 15);
    EXPECT_EQ(hexOf(table.data(), n), "0");
    std::string ours;
    for (int i = 1; i < 16; ++i) ours += (i > 1 ? " " : "") + hexOf(table.data() + i * n, n);
    // Entry i holds g^(i % 4) h^(i / 4) in Montgomery form: entry 6 is g^2 h R mod m.
    const auto expected = python("tuple(pow(a, i % 4, c) * pow(b, i // 4, c) * 2**(64*d) % c for i in range(1, 16))",
                                 {{hexOf(g), hexOf(h), m, hexOf(Words{static_cast<ZiWord>(n)})}});
    EXPECT_EQ(ours, expected[0]);
    zi_mpb_modulus_free(&record);
}

TEST(WordMethods, TheModularContextsOperations) {
    MpbFixture f;
    ModCtx mod(f.ledger().get());
    Z_MPB_INT* r = f.number("99");
    // No method yet.
    EXPECT_EQ(zi_mpb_mod_exp(mod.get(), r, f.number("3"), f.number("5"), 0, f.ctx()), ZI_MPB_ST_NO_METHOD);
    // The error just provoked would block every call below, so the status is reset by hand.
    f.ctx()->status = ZI_ST_OK;
    // The context's selector decides; without one the default chooser answers "Word".
    Z_MPB_INT* m = f.number("f" + std::string(255, '1'));  // 1024 bits
    ASSERT_EQ(zi_mod_ctx_op(mod.get(), ZI_MOD_CTRL_SET_MODULUS, m, nullptr, 0, f.ctx()), ZI_ST_OK);
    EXPECT_STREQ(mod.get()->method->name, "Word");
    EXPECT_EQ(mod.get()->words, 16);
    Z_WORD_SELECTOR* selector = nullptr;
    ASSERT_EQ(zi_word_selector_new(&selector, f.ledger().get()), ZI_ST_OK);
    ASSERT_EQ(zi_word_selector_set(selector, zi_word_method_choose), ZI_ST_OK);
    ASSERT_EQ(zi_mpb_ctx_set_word_method(f.ctx(), selector), ZI_ST_OK);
    ASSERT_EQ(zi_mod_ctx_op(mod.get(), ZI_MOD_CTRL_SET_MODULUS, m, nullptr, 0, f.ctx()), ZI_ST_OK);
    EXPECT_STREQ(mod.get()->method->name, "word c16");
    // Flag bit 0 keeps the installed method.
    Z_MPB_INT* small = f.number("10001");
    // A modulus of 17 bits would not get the 16-word method by size; only the flag keeps it
    // installed.
    ASSERT_EQ(zi_mod_ctx_op(mod.get(), ZI_MOD_CTRL_SET_MODULUS, small, nullptr, 1, f.ctx()), ZI_ST_OK);
    EXPECT_STREQ(mod.get()->method->name, "word c16");
    // The 1024-bit modulus goes back in, with the method chosen by size again, for the checks
    // below.
    ASSERT_EQ(zi_mod_ctx_op(mod.get(), ZI_MOD_CTRL_SET_MODULUS, m, nullptr, 0, f.ctx()), ZI_ST_OK);

    // Base 0, exponents 0 and 1 (the base reduced), a null exponent with and without a code.
    ASSERT_EQ(zi_mpb_mod_exp(mod.get(), r, f.number("0"), f.number("5"), 0, f.ctx()), ZI_ST_OK);
    EXPECT_EQ(hexOf(r), "0");
    ASSERT_EQ(zi_mpb_mod_exp(mod.get(), r, f.number("5"), f.number("0"), 0, f.ctx()), ZI_ST_OK);
    EXPECT_EQ(hexOf(r), "1");
    // This is 2^1024, one word longer than the modulus and larger than it. With exponent 1 no
    // multiplication hides a missing reduction of the base.
    Z_MPB_INT* large = f.number("1" + std::string(256, '0'));
    ASSERT_EQ(zi_mpb_mod_exp(mod.get(), r, large, f.number("1"), 0, f.ctx()), ZI_ST_OK);
    const std::string reduced = python("a % b", {{hexOf(large), hexOf(m)}})[0];
    EXPECT_EQ(hexOf(r), reduced);
    // This context has a modulus but has never seen an exponent, while mod has already run several
    // exponentiations.
    ModCtx fresh(f.ledger().get());
    ASSERT_EQ(zi_mod_ctx_op(fresh.get(), ZI_MOD_CTRL_SET_MODULUS, m, nullptr, 0, f.ctx()), ZI_ST_OK);
    EXPECT_EQ(zi_mpb_mod_exp(fresh.get(), r, f.number("3"), nullptr, 0, f.ctx()), ZI_MPB_ST_NO_EXPONENT_CODE);
    f.ctx()->status = ZI_ST_OK;
    // Setting an exponent stores its code in the context, which is what the null exponent in the
    // next call relies on.
    ASSERT_EQ(zi_mod_ctx_op(mod.get(), ZI_MOD_CTRL_SET_EXPONENT, f.number("10001"), nullptr, 0, f.ctx()), ZI_ST_OK);
    ASSERT_EQ(zi_mpb_mod_exp(mod.get(), r, f.number("3"), nullptr, 0, f.ctx()), ZI_ST_OK);
    EXPECT_EQ(hexOf(r), python("pow(3, 65537, a)", {{hexOf(m)}})[0]);
    // Unknown operations.
    EXPECT_EQ(zi_mod_ctx_op(mod.get(), 2, m, nullptr, 0, f.ctx()), ZI_MPB_ST_UNKNOWN_OPERATION);
    // The arguments are valid and the operation is known, but the error from the call before still
    // stands and is returned instead.
    EXPECT_EQ(zi_mpb_mod_exp(mod.get(), r, f.number("3"), f.number("5"), 0, f.ctx()), ZI_MPB_ST_UNKNOWN_OPERATION);
    zi_word_selector_free(selector);
}

// After a failure every call returns the same status and does nothing.
TEST(WordMethods, TheStickyStatusStopsEveryLaterCall) {
    MpbFixture f;
    ModCtx mod(f.ledger().get());
    Z_MPB_INT* m = f.number("b");
    ASSERT_EQ(zi_mod_ctx_op(mod.get(), ZI_MOD_CTRL_SET_MODULUS, m, nullptr, 0, f.ctx()), ZI_ST_OK);
    Z_MPB_INT* r = f.number("7");
    EXPECT_EQ(zi_mpb_mod(r, r, f.number("0"), f.ctx()), ZI_MPB_ST_DIVISION_BY_ZERO);
    const ZiStatus sticky = ZI_MPB_ST_DIVISION_BY_ZERO;
    Z_MPB_INT* three = f.number();
    EXPECT_EQ(zi_mpb_set_word(three, 3, f.ctx()), sticky);
    // A length of 0 shows that the blocked call did not store the 3.
    EXPECT_EQ(three->used, 0);
    EXPECT_EQ(zi_mpb_mod_exp(mod.get(), r, r, r, 0, f.ctx()), sticky);
    EXPECT_EQ(zi_mod_ctx_double_exp(mod.get(), r, r, r, r, r, m, 0, f.ctx()), sticky);
    EXPECT_EQ(zi_mod_ctx_op(mod.get(), ZI_MOD_CTRL_SET_MODULUS, m, nullptr, 0, f.ctx()), sticky);
    EXPECT_EQ(zi_mpb_mul(r, r, r, f.ctx()), sticky);
    EXPECT_EQ(zi_mpb_gcd(r, r, r, f.ctx()), sticky);
    EXPECT_EQ(zi_mpb_copy(r, m, f.ctx()), sticky);
    // The comparison returns an ordering and not a status, so after a failure it answers 0
    // although 7 and 0xb differ. A caller has to look at the status before taking 0 as equal.
    EXPECT_EQ(zi_mpb_cmp(r, m, f.ctx()), 0);
    // None of the blocked calls, nor the failed division that came first, may have changed their
    // output.
    EXPECT_EQ(hexOf(r), "7");
    // A method's failure becomes the sticky status too.
    MpbFixture g;
    ModCtx even(g.ledger().get());
    // The modulus 0xa is even, and Montgomery reduction needs an odd one. A second fixture is used
    // because the first one's status is already stuck.
    EXPECT_EQ(zi_mod_ctx_op(even.get(), ZI_MOD_CTRL_SET_MODULUS, g.number("a"), nullptr, 0, g.ctx()), ZI_MPB_ST_BAD_VALUE);
    EXPECT_EQ(g.ctx()->status, ZI_MPB_ST_BAD_VALUE);
}

// Once the temporaries and the cached code have grown, an exponentiation allocates nothing;
// every block freed at the end was wiped (the fixture checks).
TEST(WordMethods, AWarmedUpExponentiationAllocatesNothing) {
    std::mt19937_64 rng(34);
    int count = 0;
    const Z_WORD_METHOD* const* methods = zi_word_methods(&count);
    // The modulus below has 32 words, so index 14 must keep pointing at a method that serves 32
    // words if the list is ever reordered.
    for (const Z_WORD_METHOD* method : {zi_word_method_generic(), methods[14]}) {
        MpbFixture f;
        ModCtx mod(f.ledger().get());
        Z_MPB_INT* m = f.number(hexOf(randomBits(rng, 2048, true)));
        ASSERT_EQ(zi_mod_ctx_op(mod.get(), ZI_MOD_CTRL_SET_MODULUS, m, method, 0, f.ctx()), ZI_ST_OK);
        Z_MPB_INT* r = f.number();
        // The base is a word longer than the modulus, so the memory needed to reduce it is also
        // claimed during the warm-up.
        Z_MPB_INT* g = f.number(hexOf(makeWords(rng, 33, Shape::Random)));
        Z_MPB_INT* h = f.number(hexOf(makeWords(rng, 32, Shape::Random)));
        Z_MPB_INT* e1 = f.number(hexOf(makeWords(rng, 32, Shape::Random)));
        Z_MPB_INT* e2 = f.number(hexOf(makeWords(rng, 32, Shape::Random)));
        // One single and one double exponentiation form the warm-up; whatever they allocate is not
        // counted.
        ASSERT_EQ(zi_mpb_mod_exp(mod.get(), r, g, e1, 0, f.ctx()), ZI_ST_OK);
        ASSERT_EQ(zi_mod_ctx_double_exp(mod.get(), r, g, e1, h, e2, m, 0, f.ctx()), ZI_ST_OK);
        Z_MPB_INT* fixed = f.number("10001");
        std::vector<Z_MPB_INT*> exponents;
        // The exponents are created before the count is read, because making a number may itself
        // allocate.
        for (int i = 0; i < 3; ++i) exponents.push_back(f.number(hexOf(makeWords(rng, 32, Shape::Random))));
        const std::size_t before = f.ledger().allocations();
        for (Z_MPB_INT* e : exponents) {
            ASSERT_EQ(zi_mpb_mod_exp(mod.get(), r, g, e, 0, f.ctx()), ZI_ST_OK);
            ASSERT_EQ(zi_mod_ctx_double_exp(mod.get(), r, g, e, h, e2, m, 0, f.ctx()), ZI_ST_OK);
            // A 17-bit exponent follows each full-length one, so the next round has to go back to
            // a long code without allocating again.
            ASSERT_EQ(zi_mpb_mod_exp(mod.get(), r, g, fixed, 0, f.ctx()), ZI_ST_OK);
        }
        EXPECT_EQ(f.ledger().allocations(), before) << method->name;
    }
}

}  // namespace
}  // namespace zel::test
