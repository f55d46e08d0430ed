// The six fixed-point tables: for each curve its base point G (FIPS 186-4) and the second
// point Q of the elliptic-curve random generator (SP 800-90A Appendix A.1). Each table holds
// rows of affine multiples m_e x 2^(w i) x P and a closing point 2^(w r) x P; it is computed
// once, at first use, with the curve's own point arithmetic.

#include "kernel/nist/nist_curve.h"

#include "base/mem.h"
#include "kernel/mpb/mpb_scoped.h"

#include <cstring>
#include <mutex>
#include <vector>

namespace {

// Turns hex coordinates into in-memory tables and hands them to the multiplier through the
// descriptors in kTables. A setup function fixes the curve's modulus and then loads a descriptor;
// the descriptor's callback, tableBytes, runs build under a once flag, and build walks the rows
// with point additions and doublings. The shared state is gTables, whose bytes and status are
// written inside the once call and read after it. gTables, kTables and the exported functions are
// tied together by index alone, G before Q for P-256, P-384 and P-521, so they must be reordered
// together.
constexpr std::uint8_t kAffineClassesUpTo4 = 0x11;
// Both lists must stay in ascending order: build counts m upwards and compares it with one pending
// entry, so a value smaller than its predecessor would never be matched. Byte-sized elements let
// sizeof serve as the count, 6 here and 12 below.
constexpr std::uint8_t kMultiples5[] = {1, 5, 7, 8, 9, 13};
constexpr std::uint8_t kMultiples6[] = {1, 3, 5, 7, 8, 9, 11, 13, 17, 19, 23, 29};

// Lowercase hex, most significant digit first and zero-padded to the full coordinate width, so the
// digit count is even as setHex needs: 64 digits for P-256, 132 for P-521.
struct CurvePoints {
    const char* gx;
    const char* gy;
    const char* qx;
    const char* qy;
};

constexpr CurvePoints kP256Points = {
    "6b17d1f2e12c4247f8bce6e563a440f277037d812deb33a0f4a13945d898c296",
    "4fe342e2fe1a7f9b8ee7eb4a7c0f9e162bce33576b315ececbb6406837bf51f5",
    "c97445f45cdef9f0d3e05e1e585fc297235b82b5be8ff3efca67c59852018192",
    "b28ef557ba31dfcbdd21ac46e2a91e3c304f44cb87058ada2cb815151e610046"};
constexpr CurvePoints kP384Points = {
    "aa87ca22be8b05378eb1c71ef320ad746e1d3b628ba79b9859f741e082542a385502f25dbf55296c3a545e3872760ab7",
    "3617de4a96262c6f5d9e98bf9292dc29f8f41dbd289a147ce9da3113b5f0b8c00a60b1ce1d7e819d7a431d7c90ea0e5f",
    "8e722de3125bddb05580164bfe20b8b432216a62926c57502ceede31c47816edd1e89769124179d0b695106428815065",
    "023b1660dd701d0839fd45eec36f9ee7b32e13b315dc02610aa1b636e346df671f790f84c5e09b05674dbb7e45c803dd"};
constexpr CurvePoints kP521Points = {
    "00c6858e06b70404e9cd9e3ecb662395b4429c648139053fb521f828af606b4d3dbaa14b5e77efe75928fe1dc127a2ffa8de3348b3c1856"
    "a429bf97e7e31c2e5bd66",
    "011839296a789a3bc0045c8a5fb42c7d1bd998f54449579b446817afbd17273e662c97ee72995ef42640c550b9013fad0761353c7086a27"
    "2c24088be94769fd16650",
    "01b9fa3e518d683c6b65763694ac8efbaec6fab44f2276171a42726507dd08add4c3b3f4c1ebc5b1222ddba077f722943b24c3edfa0f85f"
    "e24d0c8c01591f0be6f63",
    "01f3bdba585295d9a1110d1df1f9430ef8442c5018976ff3437ef91b81dc0b8132c8d5c39c32d0e004a3092b7d327c0e7a4d26d2c7b69b5"
    "8f9066652911e457779de"};

struct CurveShape {
    ZiStatus (*setup)(Z_NIST_CURVE_CTX* c, const Z_NIST_FIELD_METHOD* method);
    const Z_NIST_FIELD_METHOD* (*method)();
    int bits;
    // The bit length rounded up to whole bytes: 521 bits take 66.
    int bytes;
    int window;
};

constexpr CurveShape kP256Shape = {zi_nist_p256_modulus_setup, zi_nist_p256_method, 256, 32, 6};
constexpr CurveShape kP384Shape = {zi_nist_p384_modulus_setup, zi_nist_p384_method, 384, 48, 5};
constexpr CurveShape kP521Shape = {zi_nist_p521_modulus_setup, zi_nist_p521_method, 521, 66, 5};

int entriesFor(int window) { return window == 6 ? static_cast<int>(sizeof kMultiples6) : static_cast<int>(sizeof kMultiples5); }
// The row count is the bit length over the window, rounded up, and the added 1 is the closing
// point. For P-256, (256 + 5) / 6 = 43 rows of 12 entries make 517 points of 64 bytes, 33088 bytes
// after the header.
std::uint32_t lengthOf(const CurveShape& shape) {
    const int rows = (shape.bits + shape.window - 1) / shape.window;
    return static_cast<std::uint32_t>(ZI_NIST_TABLE_HEADER + (rows * entriesFor(shape.window) + 1) * 2 * shape.bytes);
}

// Accepts decimal digits and lowercase letters only: 'c' gives 12, whereas an uppercase letter
// would come out negative.
int hexValue(char c) { return c <= '9' ? c - '0' : c - 'a' + 10; }

ZiStatus setHex(Z_MPB_INT* a, const char* hex, Z_MPB_CTX* ctx) {
    std::vector<std::uint8_t> bytes(std::strlen(hex) / 2);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(hexValue(hex[2 * i]) * 16 + hexValue(hex[2 * i + 1]));
    return zi_mpb_from_bytes(a, bytes.data(), static_cast<std::uint32_t>(bytes.size()), ctx);
}

// Writes a fixed-width number by right-aligning it over zeros: a 31-byte value in a 32-byte field
// leaves out[0] at 0. Table offsets rely on this constant width.
ZiStatus writeCoordinate(std::uint8_t* out, int length, const Z_MPB_INT* a, Z_MPB_CTX* ctx) {
    std::uint32_t written = 0;
    // Sized for the widest coordinate, that of P-521.
    std::uint8_t buffer[66];
    if (ZiStatus rc = zi_mpb_to_bytes(&written, buffer, sizeof buffer, a, ctx)) return rc;
    std::memset(out, 0, static_cast<std::size_t>(length));
    std::memcpy(out + length - written, buffer, written);
    return ZI_ST_OK;
}

// Converts a copy, because zi_nist_point_to_affine rewrites its argument and build goes on adding
// to the same point. Once a step fails the later ones are skipped, but the copy is still cleared.
ZiStatus writeAffine(std::uint8_t* out, const CurveShape& shape, Z_MPB_POINT* p, Z_NIST_CURVE_CTX* c) {
    Z_MPB_POINT copy;
    zi_mpb_point_init(&copy, c->mem);
    ZiStatus rc = zi_mpb_copy(&copy.X, &p->X, &c->ctx);
    if (!rc) rc = zi_mpb_copy(&copy.Y, &p->Y, &c->ctx);
    if (!rc) rc = zi_mpb_copy(&copy.Z, &p->Z, &c->ctx);
    copy.infinity = p->infinity;
    if (!rc) rc = zi_nist_point_to_affine(&copy, c);
    if (!rc) rc = writeCoordinate(out, shape.bytes, &copy.X, &c->ctx);
    if (!rc) rc = writeCoordinate(out + shape.bytes, shape.bytes, &copy.Y, &c->ctx);
    zi_mpb_point_clear(&copy, 0);
    return rc;
}

// Rows of m_e x B for B = 2^(w i) x P, then the closing point.
ZiStatus build(const CurveShape& shape, const char* x, const char* y, std::vector<std::uint8_t>& table) {
    // The curve context and both points are given this local allocator, so they have to be
    // released before the function returns.
    Z_MEM mem{nullptr, zi_mem_system_method(), 0, 0};
    Z_NIST_CURVE_CTX* c = nullptr;
    if (ZiStatus rc = zi_nist_curve_new(&c, &mem)) return rc;
    const int w = shape.window;
    const int entries = entriesFor(w);
    const std::uint8_t* multiples = w == 6 ? kMultiples6 : kMultiples5;
    const int rows = (shape.bits + w - 1) / w;
    // Sized in full before out is taken from it; resizing later could leave out dangling.
    table.assign(lengthOf(shape), 0);
    table[0] = kAffineClassesUpTo4;
    table[1] = static_cast<std::uint8_t>(1u << w);
    Z_MPB_POINT base, acc;
    zi_mpb_point_init(&base, &mem);
    zi_mpb_point_init(&acc, &mem);
    // The modulus has to be in place before any point arithmetic on c. Only the bare setup fits
    // here, since the table that setupWith would load is the one being made.
    ZiStatus rc = shape.setup(c, shape.method());
    if (!rc) rc = setHex(&base.X, x, &c->ctx);
    if (!rc) rc = setHex(&base.Y, y, &c->ctx);
    if (!rc) rc = zi_mpb_set_word(&base.Z, 1, &c->ctx);
    std::uint8_t* out = table.data() + ZI_NIST_TABLE_HEADER;
    for (int row = 0; !rc && row < rows; ++row) {
        // Starting from infinity, the addition in step m leaves acc = m x B. Step 2 therefore adds
        // B to itself, which zi_nist_point_add must handle as a doubling.
        acc.infinity = 1;
        int e = 0;
        for (int m = 1; !rc && e < entries; ++m) {
            rc = zi_nist_point_add(&acc, &base, c);
            // Only listed multiples are stored; the others are stepping stones. Window 5 makes 13
            // additions per row for 6 entries, window 6 makes 29 for 12.
            if (!rc && m == multiples[e]) {
                rc = writeAffine(out, shape, &acc, c);
                out += 2 * shape.bytes;
                ++e;
            }
        }
        // w doublings carry base from 2^(w i) x P to 2^(w (i + 1)) x P, ready for the next row.
        // After the last row it is the closing point, 2^258 x P for P-256 (43 rows of 6 bits).
        for (int d = 0; !rc && d < w; ++d) rc = zi_nist_point_double(&base, c);
        if (!rc) rc = zi_nist_point_to_affine(&base, c);
    }
    if (!rc) rc = writeAffine(out, shape, &base, c);
    zi_mpb_point_clear(&acc, 0);
    zi_mpb_point_clear(&base, 0);
    zi_nist_curve_free(c);
    return rc;
}

struct LazyTable {
    const CurveShape* shape;
    const CurvePoints* points;
    bool q;
    std::once_flag once;
    std::vector<std::uint8_t> bytes;
    // Has meaning only after the once call has returned; when nonzero, bytes may be partly filled.
    ZiStatus status;
};

LazyTable gTables[6] = {
    {&kP256Shape, &kP256Points, false, {}, {}, {}}, {&kP256Shape, &kP256Points, true, {}, {}, {}},
    {&kP384Shape, &kP384Points, false, {}, {}, {}}, {&kP384Shape, &kP384Points, true, {}, {}, {}},
    {&kP521Shape, &kP521Points, false, {}, {}, {}}, {&kP521Shape, &kP521Points, true, {}, {}, {}},
};

// The bytes of a table, made once; null when making it failed.
template <int I>
const std::uint8_t* tableBytes() {
    // The template index gives each table its own function without arguments, as the descriptor's
    // callback requires. A build that returns an error still completes the once call, so the
    // failure is remembered and not retried.
    std::call_once(gTables[I].once, [] {
        LazyTable& t = gTables[I];
        t.status = build(*t.shape, t.q ? t.points->qx : t.points->gx, t.q ? t.points->qy : t.points->gy, t.bytes);
    });
    const LazyTable& t = gTables[I];
    return t.status ? nullptr : t.bytes.data();
}

// Lengths come from the shape, so they are known without building a table.
const Z_NIST_POINT_TABLE kTables[6] = {
    {zi_nist_fixed_point_mul, tableBytes<0>, lengthOf(kP256Shape)},
    {zi_nist_fixed_point_mul, tableBytes<1>, lengthOf(kP256Shape)},
    {zi_nist_fixed_point_mul, tableBytes<2>, lengthOf(kP384Shape)},
    {zi_nist_fixed_point_mul, tableBytes<3>, lengthOf(kP384Shape)},
    {zi_nist_fixed_point_mul, tableBytes<4>, lengthOf(kP521Shape)},
    {zi_nist_fixed_point_mul, tableBytes<5>, lengthOf(kP521Shape)},
};

ZiStatus setupWith(Z_NIST_CURVE_CTX* c, const CurveShape& shape, const Z_NIST_POINT_TABLE* table) {
    if (ZiStatus rc = shape.setup(c, shape.method())) return rc;
    return zi_nist_ec_load_point(c, table);
}

}  // namespace

const Z_NIST_POINT_TABLE* zi_nist_p256_table_p() { return &kTables[0]; }
const Z_NIST_POINT_TABLE* zi_nist_p256_table_q() { return &kTables[1]; }
const Z_NIST_POINT_TABLE* zi_nist_p384_table_p() { return &kTables[2]; }
const Z_NIST_POINT_TABLE* zi_nist_p384_table_q() { return &kTables[3]; }
const Z_NIST_POINT_TABLE* zi_nist_p521_table_p() { return &kTables[4]; }
const Z_NIST_POINT_TABLE* zi_nist_p521_table_q() { return &kTables[5]; }

ZiStatus zi_nist_p256_setup_p(Z_NIST_CURVE_CTX* c) { return setupWith(c, kP256Shape, &kTables[0]); }
ZiStatus zi_nist_p256_setup_q(Z_NIST_CURVE_CTX* c) { return setupWith(c, kP256Shape, &kTables[1]); }
ZiStatus zi_nist_p384_setup_p(Z_NIST_CURVE_CTX* c) { return setupWith(c, kP384Shape, &kTables[2]); }
ZiStatus zi_nist_p384_setup_q(Z_NIST_CURVE_CTX* c) { return setupWith(c, kP384Shape, &kTables[3]); }
ZiStatus zi_nist_p521_setup_p(Z_NIST_CURVE_CTX* c) { return setupWith(c, kP521Shape, &kTables[4]); }
ZiStatus zi_nist_p521_setup_q(Z_NIST_CURVE_CTX* c) { return setupWith(c, kP521Shape, &kTables[5]); }

// Recognises the P-256 tables by address, so pass a pointer obtained from the getters above; a
// copy of a P-256 descriptor would be reported as window 5.
std::int32_t zi_nist_table_window(const Z_NIST_POINT_TABLE* table) {
    return table == &kTables[0] || table == &kTables[1] ? 6 : 5;
}
std::int32_t zi_nist_table_entries(const Z_NIST_POINT_TABLE* table) { return entriesFor(zi_nist_table_window(table)); }
// Any w other than 6 yields the window 5 list; its length comes from zi_nist_table_entries.
const std::uint8_t* zi_nist_table_multiples(int w) { return w == 6 ? kMultiples6 : kMultiples5; }
