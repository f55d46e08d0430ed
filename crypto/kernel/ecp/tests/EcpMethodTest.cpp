// The curve method tables: the slot layout of all six, the field slots against Python's
// integers (NIST tables on operands up to the field's word width, the generic table in
// Montgomery form), the doubling-term selector's table, the doubling terms, and the point
// slots against the curve code's own multiplication checked elsewhere against CAVP.

#include "kernel/ecp/ecp_method.h"
#include "kernel/ecp/ecp_work.h"

#include "harness/Bytes.h"
#include "harness/Process.h"
#include "EcpTestCurves.h"
#include "MpaTestSupport.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <vector>

namespace zel::test {
namespace {

using namespace zi::ecp;
// Hexadecimal text of any length (the curve texts may have an odd count of digits) to bytes.
Bytes bytesOfHex(const std::string& hex) { return fromHex(hex.size() % 2 != 0 ? "0" + hex : hex); }

// Pairs a method table with the curve its slots are run on. The montgomery flag decides how
// FieldSlotsAgainstPython feeds operands: raw words for the NIST tables, reduced values converted
// through fieldIn for the generic one.
struct TableCase {
    const char* name;
    const Z_EC_METHOD_TABLE* table;
    const char* curve;  // a named curve, or null for brainpoolP256r1
    bool montgomery;
};

// The order matters: WorkRecordLifeAndSetUpChecks and PointRecordsAtOffsets take entry 2 as P-256
// and hard-code its 32-byte coordinates.
const TableCase kTables[] = {
    {"P-192", &kZiEcpMethodP192, "P-192", false}, {"P-224", &kZiEcpMethodP224, "P-224", false},
    {"P-256", &kZiEcpMethodP256, "P-256", false}, {"P-384", &kZiEcpMethodP384, "P-384", false},
    {"P-521", &kZiEcpMethodP521, "P-521", false}, {"generic", &kZiEcpMethodGeneric, nullptr, true},
};

// The result of namedCurve is dereferenced unchecked, so a name put in kTables has to be one it
// knows.
const CurveParams& paramsOf(const TableCase& c) { return c.curve != nullptr ? *namedCurve(c.curve) : kBrainpool256; }

class EcpMethod : public ::testing::Test {
protected:
    // Runs after the locals of the test body are destroyed, so a Work has already called workFree
    // when the ledger is examined. Point records taken with pointNew have no such owner and need
    // pointFree inside the body.
    void TearDown() override { expectAllWiped(ledger); }
    LedgerMem ledger;
    Z_MEM* mem = ledger.get();
};

TEST_F(EcpMethod, FortyTwoSlotsEveryOneFilledButTheEnd) {
    for (const TableCase& c : kTables) {
        // Reads the struct as a flat array of pointers, which holds as long as its members are
        // pointer-sized slots with no other data between them. A slot added to the table must be
        // matched by kZiEcMethodSlots, or the null end marker is looked for in the wrong place.
        const auto* slots = reinterpret_cast<const void* const*>(c.table);
        for (int i = 0; i < kZiEcMethodSlots - 1; ++i) EXPECT_NE(slots[i], nullptr) << c.name << " slot " << i;
        EXPECT_EQ(slots[kZiEcMethodSlots - 1], nullptr) << c.name;
    }
    // The library's own operations sit in the plain number slots of every table.
    for (const TableCase& c : kTables) {
        EXPECT_EQ(c.table->copy, zi_mpa_copy);
        EXPECT_EQ(c.table->modMul, zi_mpa_mod_mul);
        EXPECT_EQ(c.table->mod, zi_mpa_mod);
    }
    EXPECT_EQ(kZiEcpMethodGeneric.classifyA, zi_ecp_dbl_term_select);
    EXPECT_EQ(kZiEcpMethodGeneric.pointCopySlot, zi_ecp_point_to_mont);
    EXPECT_EQ(kZiEcpMethodP256.pointCopySlot, zi_ecp_point_copy_slot);
}

// For type 0 the sizes 64 and 521 are the inclusive ends: 63 and 522 give 12. Types 1 and 2 are
// tried at 163 bits, a size type 0 would accept, so their status 2 comes from the type and not
// from the size.
TEST_F(EcpMethod, CurveCheckSlot) {
    const struct {
        std::int32_t type, bits;
        ZiStatus expected;
    } cases[] = {{0, 63, ZiStatus{12}},  {0, 64, ZI_ST_OK},     {0, 521, ZI_ST_OK},
                 {0, 522, ZiStatus{12}}, {1, 163, ZiStatus{2}}, {2, 163, ZiStatus{2}}};
    for (const auto& c : cases) EXPECT_EQ(kZiEcpMethodGeneric.curveCheck(c.type, c.bits), c.expected) << c.bits;
}

TEST_F(EcpMethod, DoublingTermSelectorTable) {
    const std::string p256 = "ffffffff00000001000000000000000000000000ffffffffffffffffffffffff";
    const std::string p224 = "ffffffffffffffffffffffffffffffff000000000000000000000001";
    // The selector answers 0, 1 or -3 for the a values with a shorter formula and -1 for the rest.
    // Leading zeros do not hide 0 or 1, but p - 3 must have the byte length of p. For P-224 the
    // last byte gives 01 - 03 = fe, and the borrow runs through eleven zero bytes into the ff
    // above them, which becomes fe. The P-256 near misses ending in fd and f9 are p - 2 and p - 6.
    const struct {
        std::string a, p;
        std::int32_t kind;
        ZiEcpDblTerm term;
    } cases[] = {
        {"00", p256, 0, zi_ecp_dbl_term_a0},
        {"01", p256, 1, zi_ecp_dbl_term_a1},
        {"000001", p256, 1, zi_ecp_dbl_term_a1},
        {"0000", p256, 0, zi_ecp_dbl_term_a0},
        {"02", p256, -1, zi_ecp_dbl_term_general},
        {"03", "06", -1, zi_ecp_dbl_term_general},  // a single byte decides by itself
        {"ffffffff00000001000000000000000000000000fffffffffffffffffffffffc", p256, -3, zi_ecp_dbl_term_am3},
        // p ends in a byte below 3: the subtraction borrows.
        {"fffffffffffffffffffffffffffffffefffffffffffffffffffffffe", p224, -3, zi_ecp_dbl_term_am3},
        {"ffffffff00000001000000000000000000000000fffffffffffffffffffffffd", p256, -1, zi_ecp_dbl_term_general},
        {"ffffffff00000001000000000000000000000000fffffffffffffffffffffff9", p256, -1, zi_ecp_dbl_term_general},
        // p - 3 written one byte shorter than p is not recognised.
        {"fffffffffffffffffffffffffffffffefffffffffffffffffffffffe", "00" + p224, -1, zi_ecp_dbl_term_general},
        {kBrainpool256.a, kBrainpool256.p, -1, zi_ecp_dbl_term_general},
    };
    for (const auto& c : cases) {
        const Bytes a = bytesOfHex(c.a), p = bytesOfHex(c.p);
        // No case expects kind 99 or a null term, so a selector that returns ZI_ST_OK without
        // writing its outputs is noticed.
        std::int32_t kind = 99;
        ZiEcpDblTerm term = nullptr;
        EXPECT_EQ(zi_ecp_dbl_term_select(a.data(), static_cast<std::uint32_t>(a.size()), p.data(),
                                         static_cast<std::uint32_t>(p.size()), &kind, &term),
                  ZI_ST_OK);
        EXPECT_EQ(kind, c.kind) << c.a;
        EXPECT_EQ(term, c.term) << c.a;
    }
    // The NIST tables answer a = -3 whatever they are shown.
    std::int32_t kind = 0;
    ZiEcpDblTerm term = nullptr;
    // For a = 1 the selector itself would answer kind 1, so the -3 below shows that the P-384 slot
    // does not go by its input.
    const std::uint8_t one = 1;
    EXPECT_EQ(kZiEcpMethodP384.classifyA(&one, 1, &one, 1, &kind, &term), ZI_ST_OK);
    EXPECT_EQ(kind, -3);
    EXPECT_EQ(term, zi_ecp_dbl_term_am3);
}

// A work record set up on the case's curve (a replaced when `a` is given).
class Work {
public:
    // Builds the set-up input from the curve's texts: p fixes the byte width n, and the base point
    // is encoded as 04, x, y. The size passed is 8 * n, whole bytes and not the exact bit length,
    // so a 521-bit prime held in 66 bytes gives 528. EXPECT is used because GoogleTest's fatal
    // assertions cannot be used in a constructor.
    Work(Z_MEM* mem, const TableCase& c, const std::string& aHex = "") : table(c.table) {
        const CurveParams& params = paramsOf(c);
        EXPECT_EQ(table->workNew(mem, table, &w), ZI_ST_OK);
        const Bytes p = bytesOfHex(params.p), a = bytesOfHex(aHex.empty() ? params.a : aHex);
        Bytes base = {0x04};
        const std::size_t n = p.size();
        for (const char* coordinate : {params.gx, params.gy}) {
            Bytes v = bytesOfHex(coordinate);
            // Pads the coordinate on the left to the width of p, so a 31-byte x under a 32-byte p
            // gets one zero byte. The coordinate must not be longer than p, as the unsigned
            // difference would wrap to a huge count.
            base.insert(base.end(), n - v.size(), 0);
            base.insert(base.end(), v.begin(), v.end());
        }
        EXPECT_EQ(table->workSetup(w, p.data(), static_cast<std::uint32_t>(n), static_cast<std::uint32_t>(8 * n),
                                   a.data(), static_cast<std::uint32_t>(a.size()), base.data(),
                                   static_cast<std::uint32_t>(base.size()), nullptr, 0),
                  ZI_ST_OK);
        encodedBase = base;
    }
    ~Work() { table->workFree(w); }
    // The destructor frees w, so a copy would free the same record twice.
    Work(const Work&) = delete;
    Work& operator=(const Work&) = delete;

    // A number's normal-form value in hexadecimal.
    std::string normal(const Z_MPA_INT* v) {
        Num<Z_MPA_INT> out(w->memory);
        // fieldOut gets nInv so that the same call can also take a value out of Montgomery form,
        // which lets tests compare with Python's plain integers for both kinds of table. The
        // helper returns a string, so a fatal assertion would not compile here.
        EXPECT_EQ(table->fieldOut(v, &w->p, w->nInv, out), ZI_ST_OK);
        return out.hex();
    }
    // Callers reduce the value below p first. A failed ASSERT leaves just this helper, and the
    // calling test goes on with r as it is.
    void toField(const std::string& hex, Z_MPA_INT* r) {
        Num<Z_MPA_INT> plain(w->memory, hex);
        ASSERT_EQ(table->fieldIn(plain, &w->p, r), ZI_ST_OK);
    }

    const Z_EC_METHOD_TABLE* table;
    // Has to start as null: workNew answers 2 when the pointer it should fill already holds a
    // record, as WorkRecordLifeAndSetUpChecks shows.
    Z_ECP_WORK_RECORD* w = nullptr;
    Bytes encodedBase;
};

// Builds one Python script per table while the slots run, then compares the whole output at once.
// Each value added to expected needs exactly one print in the script, in the same order, or the
// later lines no longer match up.
TEST_F(EcpMethod, FieldSlotsAgainstPython) {
    std::mt19937_64 rng(0x42);
    for (const TableCase& c : kTables) {
        Work work(mem, c);
        const std::string p = paramsOf(c).p;
        const int words = work.w->p.length;
        std::ostringstream script, expected;
        script << "p = 0x" << p << "\nR = 1 << (64 * " << words << ")\n";
        for (int round = 0; round < 24; ++round) {
            // NIST tables take operands of the field's width, even above p; the generic one
            // takes elements in Montgomery form.
            std::string xs = randomHex<Z_MPA_INT>(rng, words, static_cast<Shape>(round % 4));
            // The shape of y is one step ahead of that of x, so the two never share a shape in a
            // round. The 24 rounds go through the four pairings six times.
            std::string ys = randomHex<Z_MPA_INT>(rng, words, static_cast<Shape>((round + 1) % 4));
            Num<Z_MPA_INT> x(mem), y(mem), r(mem);
            if (c.montgomery) {
                // Python reduces with the same % p as zi_mpa_mod below, so both sides start from
                // the same residue.
                script << "x = 0x" << xs << " % p\ny = 0x" << ys << " % p\n";
                Num<Z_MPA_INT> px(mem, xs), py(mem, ys);
                ASSERT_EQ(zi_mpa_mod(px, &work.w->p, px), ZI_ST_OK);
                ASSERT_EQ(zi_mpa_mod(py, &work.w->p, py), ZI_ST_OK);
                work.toField(px.hex(), x);
                work.toField(py.hex(), y);
            } else {
                script << "x = 0x" << xs << "\ny = 0x" << ys << "\n";
                setHex(x.get(), xs);
                setHex(y.get(), ys);
            }
            const Z_EC_METHOD_TABLE* t = c.table;
            ASSERT_EQ(t->fieldSqr(x, &work.w->p, work.w->nInv, r), ZI_ST_OK);
            expected << work.normal(r) << "\n";
            script << "print('%x' % (x * x % p))\n";
            ASSERT_EQ(t->fieldMulPoint(x, y, &work.w->p, work.w->nInv, r), ZI_ST_OK);
            expected << work.normal(r) << "\n";
            script << "print('%x' % (x * y % p))\n";
            ASSERT_EQ(t->fieldAdd(x, y, &work.w->p, r), ZI_ST_OK);
            expected << work.normal(r) << "\n";
            script << "print('%x' % ((x + y) % p))\n";
            ASSERT_EQ(t->fieldSub(x, y, &work.w->p, r), ZI_ST_OK);
            expected << work.normal(r) << "\n";
            // Python's % gives a result from 0 to p - 1 even when x is below y, for instance (2 -
            // 5) % 7 = 4, so a negative difference has to be brought back into that range.
            script << "print('%x' % ((x - y) % p))\n";
            // The results of these two slots are read with r.hex() and not through normal(), and
            // fieldMul takes no nInv. The comparison therefore holds for the tables whose field
            // form is the plain integer.
            if (!c.montgomery) {
                // The plain product slot, and the inverse of a value below p.
                ASSERT_EQ(t->fieldMul(x, y, &work.w->p, r), ZI_ST_OK);
                expected << r.hex() << "\n";
                script << "print('%x' % (x * y % p))\n";
                Num<Z_MPA_INT> below(mem);
                ASSERT_EQ(zi_mpa_mod(x, &work.w->p, below), ZI_ST_OK);
                // Zero has no inverse, and pow(0, -1, p) would raise and end the script. Skipping
                // both the slot and its print keeps the two outputs in step.
                if (below.hex() != "0") {
                    ASSERT_EQ(t->inverse(below, &work.w->p, r), ZI_ST_OK);
                    expected << r.hex() << "\n";
                    script << "print('%x' % pow(x % p, -1, p))\n";
                }
            }
        }
        EXPECT_EQ(runPython(script.str()), expected.str()) << c.name;
    }
}

// Checks the term 3 X^2 + a Z^4 of the Jacobian doubling in its general and shortened forms, with
// every table. The form for a = -3 uses 3 (X + Z^2)(X - Z^2) = 3 X^2 - 3 Z^4. Its formula does not
// read a, so it can also be compared on the generic table's curve, whose own a is not -3.
TEST_F(EcpMethod, DoublingTermsAgainstPython) {
    std::mt19937_64 rng(0xd0b1e);
    const struct {
        ZiEcpDblTerm term;
        const char* formula;
        std::string a;  // "" keeps the curve's a
    } terms[] = {
        {zi_ecp_dbl_term_general, "3 * X * X + a * Z**4", ""},
        {zi_ecp_dbl_term_general, "3 * X * X + a * Z**4", "1234567"},
        {zi_ecp_dbl_term_a0, "3 * X * X", "00"},
        {zi_ecp_dbl_term_a1, "3 * X * X + Z**4", "01"},
        {zi_ecp_dbl_term_am3, "3 * (X + Z * Z) * (X - Z * Z)", ""},
    };
    for (const TableCase& c : kTables) {
        for (const auto& term : terms) {
            // The coefficient enters the record through workSetup, so a new record is needed for
            // each term.
            Work work(mem, c, term.a);
            std::ostringstream script, expected;
            // Must follow the same fallback as the constructor of Work, so that Python and the
            // record compute with the same a.
            const std::string aHex = term.a.empty() ? paramsOf(c).a : term.a;
            script << "p = 0x" << paramsOf(c).p << "\na = 0x" << aHex << "\n";
            for (int round = 0; round < 6; ++round) {
                Num<Z_MPA_INT> px(mem, randomHex<Z_MPA_INT>(rng, work.w->p.length, Shape::Random));
                Num<Z_MPA_INT> pz(mem, randomHex<Z_MPA_INT>(rng, work.w->p.length, Shape::Random));
                ASSERT_EQ(zi_mpa_mod(px, &work.w->p, px), ZI_ST_OK);
                ASSERT_EQ(zi_mpa_mod(pz, &work.w->p, pz), ZI_ST_OK);
                Num<Z_MPA_INT> x(mem), z(mem), out(mem);
                work.toField(px.hex(), x);
                work.toField(pz.hex(), z);
                // The null argument stands where Y would be; none of the formulas has a Y in it.
                ASSERT_EQ(term.term(work.w, x, nullptr, z, c.table, out), ZI_ST_OK);
                expected << work.normal(out) << "\n";
                script << "X = 0x" << px.hex() << "\nZ = 0x" << pz.hex() << "\nprint('%x' % ((" << term.formula
                       << ") % p))\n";
            }
            EXPECT_EQ(runPython(script.str()), expected.str()) << c.name << " " << term.formula;
        }
    }
}

// Follows the accumulator in the work record through small multiples of G and compares each with
// scalarMulPublic. The steps depend on each other: toAffine must leave the accumulator standing
// for the same point, because the next addition continues from it.
TEST_F(EcpMethod, PointSlotsAgreeWithTheCurveCode) {
    for (const TableCase& c : kTables) {
        Work work(mem, c);
        Curve curve;
        ASSERT_EQ(curveSetup(mem, paramsOf(c), &curve), ZI_ST_OK);
        JPoint g;
        pointFromAffine(curve, curve.gx, curve.gy, &g);
        // The affine point of k G in field form of the table.
        auto expectedMultiple = [&](std::uint8_t k) {
            // The address of k is passed as a one-byte scalar, so multiples up to 255 can be asked
            // for.
            JPoint r;
            EXPECT_EQ(scalarMulPublic(mem, curve, &k, 1, g, &r), ZI_ST_OK);
            Z_ECP_POINT* rec = nullptr;
            EXPECT_EQ(pointNew(mem, &rec), ZI_ST_OK);
            EXPECT_EQ(pointToRecord(curve, r, rec), ZI_ST_OK);
            // Must give the same text as affineText below: two hexadecimal numbers with a space
            // between them, or the word infinity.
            const std::string text = rec->infinity ? "infinity" : hexOfNumber(&rec->x) + " " + hexOfNumber(&rec->y);
            pointFree(rec);
            return text;
        };
        Z_ECP_POINT* base = nullptr;
        Z_ECP_POINT* out = nullptr;
        Z_ECP_POINT* sum = nullptr;
        ASSERT_EQ(c.table->pointNew(mem, &base), ZI_ST_OK);
        ASSERT_EQ(c.table->pointNew(mem, &out), ZI_ST_OK);
        ASSERT_EQ(c.table->pointNew(mem, &sum), ZI_ST_OK);
        // These coordinates are already in the table's field form after workSetup, so they are
        // copied as they are and not sent through fieldIn.
        ASSERT_EQ(zi_mpa_copy(&work.w->gx, &base->x), ZI_ST_OK);
        ASSERT_EQ(zi_mpa_copy(&work.w->gy, &base->y), ZI_ST_OK);
        auto affineText = [&](const Z_ECP_POINT* p) {
            return p->infinity ? std::string("infinity") : work.normal(&p->x) + " " + work.normal(&p->y);
        };
        // 2G by doubling, 3G by a mixed addition, 5G by a projective one (3G + 2G), 7G + (-7G).
        ASSERT_EQ(c.table->loadAffine(work.w, base), ZI_ST_OK);
        ASSERT_EQ(c.table->pointDouble(work.w), ZI_ST_OK);
        ASSERT_EQ(c.table->toAffine(work.w, out), ZI_ST_OK);
        EXPECT_EQ(affineText(out), expectedMultiple(2)) << c.name;
        // The last argument is 1 when the operand's z is one, which permits the mixed addition,
        // and 0 for the general z passed further down. Here 2G + G = 3G.
        ASSERT_EQ(c.table->pointAdd(work.w, &work.w->gx, &work.w->gy, &work.w->one, 1), ZI_ST_OK);
        ASSERT_EQ(c.table->toAffine(work.w, out), ZI_ST_OK);
        EXPECT_EQ(affineText(out), expectedMultiple(3)) << c.name;
        // The next loadAffine overwrites the accumulator, so 3G has to be saved in separate
        // numbers first.
        Num<Z_MPA_INT> x2(mem), y2(mem), z2(mem);
        ASSERT_EQ(zi_mpa_copy(&work.w->x, x2), ZI_ST_OK);
        ASSERT_EQ(zi_mpa_copy(&work.w->y, y2), ZI_ST_OK);
        ASSERT_EQ(zi_mpa_copy(&work.w->z, z2), ZI_ST_OK);  // 3G, projective
        ASSERT_EQ(c.table->loadAffine(work.w, base), ZI_ST_OK);
        ASSERT_EQ(c.table->pointDouble(work.w), ZI_ST_OK);
        ASSERT_EQ(c.table->pointAdd(work.w, x2, y2, z2, 0), ZI_ST_OK);
        ASSERT_EQ(c.table->toAffine(work.w, out), ZI_ST_OK);
        EXPECT_EQ(affineText(out), expectedMultiple(5)) << c.name;
        // Adding the accumulator to itself doubles it: 5G + 5G = 10G.
        ASSERT_EQ(zi_mpa_copy(&work.w->x, x2), ZI_ST_OK);
        ASSERT_EQ(zi_mpa_copy(&work.w->y, y2), ZI_ST_OK);
        ASSERT_EQ(zi_mpa_copy(&work.w->z, z2), ZI_ST_OK);
        // With equal operands the general addition formula collapses to zero, so the slot has to
        // detect the case and double. The operand is a copy, so it does not alias the accumulator
        // being written.
        ASSERT_EQ(c.table->pointAdd(work.w, x2, y2, z2, 0), ZI_ST_OK);
        ASSERT_EQ(c.table->toAffine(work.w, out), ZI_ST_OK);
        EXPECT_EQ(affineText(out), expectedMultiple(10)) << c.name;
        // G + (-G) is the point at infinity; infinity + G is G.
        ASSERT_EQ(c.table->loadAffine(work.w, base), ZI_ST_OK);
        ASSERT_EQ(c.table->pointAdd(work.w, &work.w->nx, &work.w->ny, &work.w->nz, 1), ZI_ST_OK);
        ASSERT_EQ(c.table->toAffine(work.w, out), ZI_ST_OK);
        EXPECT_EQ(out->infinity, 1u) << c.name;
        // The accumulator still stands for infinity after toAffine, so this addition has to take
        // over the operand instead of running the formula.
        ASSERT_EQ(c.table->pointAdd(work.w, &work.w->gx, &work.w->gy, &work.w->one, 1), ZI_ST_OK);
        ASSERT_EQ(c.table->toAffine(work.w, out), ZI_ST_OK);
        EXPECT_EQ(affineText(out), expectedMultiple(1)) << c.name;
        // The affine slot: G + G, G + 2G, and G + (-G).
        ASSERT_EQ(c.table->pointAddAffine(work.w, base, base, sum), ZI_ST_OK);
        EXPECT_EQ(affineText(sum), expectedMultiple(2)) << c.name;
        // Moves 2G out of sum, which is the destination of the next call, so that the operand and
        // the result stay separate records.
        ASSERT_EQ(c.table->pointCopy(sum, out), ZI_ST_OK);
        ASSERT_EQ(c.table->pointAddAffine(work.w, base, out, sum), ZI_ST_OK);
        EXPECT_EQ(affineText(sum), expectedMultiple(3)) << c.name;
        // Overwriting the coordinates alone is enough, since out held a finite point and its
        // infinity flag is already 0.
        ASSERT_EQ(zi_mpa_copy(&work.w->ny, &out->y), ZI_ST_OK);
        ASSERT_EQ(zi_mpa_copy(&work.w->nx, &out->x), ZI_ST_OK);
        ASSERT_EQ(c.table->pointAddAffine(work.w, base, out, sum), ZI_ST_OK);
        EXPECT_EQ(sum->infinity, 1u) << c.name;
        c.table->pointFree(base);
        c.table->pointFree(out);
        c.table->pointFree(sum);
    }
}

TEST_F(EcpMethod, WorkRecordLifeAndSetUpChecks) {
    const TableCase& c = kTables[2];
    Work work(mem, c);
    // A second pointer to the same record: the call is expected to refuse it, and work.w stays
    // intact for the destructor.
    Z_ECP_WORK_RECORD* again = work.w;
    EXPECT_EQ(c.table->workNew(mem, c.table, &again), ZiStatus{2});
    const Bytes p = bytesOfHex(paramsOf(c).p), a = bytesOfHex(paramsOf(c).a);
    Bytes other = work.encodedBase;
    other.back() ^= 1;
    // The sizes 32 and 256 belong to P-256. The optional second point is passed as null with
    // length 0 when it is absent.
    const auto setup = [&](const Bytes& base, const Bytes* second) {
        return c.table->workSetup(work.w, p.data(), 32, 256, a.data(), static_cast<std::uint32_t>(a.size()),
                                  base.data(), static_cast<std::uint32_t>(base.size()),
                                  second ? second->data() : nullptr,
                                  second ? static_cast<std::uint32_t>(second->size()) : 0);
    };
    // Setting up a record that is already set up is accepted, and so is a second point equal to
    // the base. A second point that differs in its last bit gives status 1 instead.
    EXPECT_EQ(setup(work.encodedBase, &work.encodedBase), ZI_ST_OK);
    EXPECT_EQ(setup(work.encodedBase, &other), ZiStatus{1});
    // Leaves 64 of the 65 bytes, one short of 04, x, y.
    const Bytes cut(work.encodedBase.begin(), work.encodedBase.end() - 1);
    EXPECT_EQ(setup(cut, nullptr), ZI_ECP_ST_INVALID_POINT);
    Bytes outOfRange = work.encodedBase;
    // The 32 bytes of p fill x exactly, after the leading 04. The decoder has to refuse the value
    // for being out of range, not reduce it to 0.
    std::copy(p.begin(), p.end(), outOfRange.begin() + 1);  // x = p
    EXPECT_EQ(setup(outOfRange, nullptr), ZI_ECP_ST_INVALID_POINT);
}

TEST_F(EcpMethod, PointRecordsAtOffsets) {
    const TableCase& c = kTables[2];
    Work work(mem, c);
    Z_ECP_POINT* in = nullptr;
    Z_ECP_POINT* out = nullptr;
    ASSERT_EQ(pointNew(mem, &in), ZI_ST_OK);
    ASSERT_EQ(pointNew(mem, &out), ZI_ST_OK);
    // Plain coordinates, not taken through fieldIn: the record is written out as it stands and
    // compared with the encoded base.
    setHex(&in->x, paramsOf(c).gx);
    setHex(&in->y, paramsOf(c).gy);
    Bytes buffer(65, 0);
    std::uint32_t length = 0;
    // With offsets 1 and 33, x takes bytes 1 to 32 and y bytes 33 to 64. Byte 0 belongs to the
    // caller, which puts the 04 there before comparing.
    ASSERT_EQ(zi_ecp_point_write_at(nullptr, in, 65, &length, buffer.data(), 1, 33), ZI_ST_OK);
    EXPECT_EQ(length, 65u);
    buffer[0] = 0x04;
    EXPECT_EQ(buffer, work.encodedBase);
    ASSERT_EQ(zi_ecp_point_read_at(nullptr, buffer.data(), 65, 1, 33, out), ZI_ST_OK);
    EXPECT_EQ(hexOfNumber(&out->x), hexOfNumber(&in->x));
    EXPECT_EQ(hexOfNumber(&out->y), hexOfNumber(&in->y));
    // Equal offsets leave no bytes for x, and the read answers 258.
    EXPECT_EQ(zi_ecp_point_read_at(nullptr, buffer.data(), 65, 33, 33, out), ZiStatus{258});
    // With y at offset 32, x has bytes 1 to 31, one too few for the 32-byte x of P-256's base
    // point, and the write answers 268.
    EXPECT_EQ(zi_ecp_point_write_at(nullptr, in, 64, &length, buffer.data(), 1, 32), ZiStatus{268});
    pointFree(in);
    pointFree(out);
}

}  // namespace
}  // namespace zel::test
