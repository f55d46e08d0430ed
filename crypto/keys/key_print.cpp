// The key printer. Text lists the items of a standard key under their display names in the
// order of the key's item tree; the C forms embed the key's private-form DER. The DER buffer
// is wiped and freed on every way out.

#include "keys/key_print.h"

#include "streams/bio_text.h"
#include "dispatch/providers.h"
#include "keys/key_internal.h"
#include "keys/pkey_codec_util.h"
#include "z_err.h"
#include "z_pkey.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// A row is matched on both numbers, since one id can mean different things in different classes.
// cls is compared with the parentId of a tree item.
struct ItemName {
    std::int32_t cls;
    std::int32_t id;
    const char* display;
};

// The key items of the standard types with their display names.
constexpr ItemName kItemNames[] = {
    {18, 5, "exponent-bits"}, {18, 1, "prime"},        {18, 2, "generator"},      {18, 6, "factor"},
    {18, 7, "subFactor"},     {18, 3, "publicKey"},    {18, 4, "privateKey"},     {20, 32, "prime"},
    {20, 33, "subprime"},     {20, 34, "base"},        {20, 35, "publicKey"},     {20, 36, "privateKey"},
    {20, 37, "seed"},         {20, 38, "counter"},     {20, 39, "h"},             {16, 16, "modulus"},
    {16, 17, "publicExponent"}, {16, 18, "privateExponent"}, {16, 22, "prime1"},  {16, 19, "prime2"},
    {16, 23, "exponent1"},    {16, 20, "exponent2"},   {16, 24, "coefficient"},
};

// RSA items from 25 upwards come in threes (prime, exponent, coefficient), one triple for each
// prime after the second, so their names are computed instead of listed in the table.
constexpr std::int32_t kFirstOtherPrime = 25;
constexpr std::int32_t kLastOtherPrime = 18175;
constexpr std::int32_t kStorageClass = 1;

// The display name of an item, or an empty text for one that is not printed.
std::string displayName(std::int32_t cls, std::int32_t id) {
    if (cls == 16 && id >= kFirstOtherPrime && id <= kLastOtherPrime) {
        static const char* const kWords[] = {"prime", "exponent", "coefficient"};
        char name[40];
        // Id 25 gives (25 - 19) % 3 = 0 and 6 / 3 + 1 = 3, so "prime3"; 26 gives "exponent3", 27
        // "coefficient3" and 28 "prime4". The number is padded with blanks to five places, and
        // those blanks stay in the heading.
        std::snprintf(name, sizeof name, "%s%-5d", kWords[(id - 19) % 3], (id - 19) / 3 + 1);
        // "coefficient" and a padded number make 16 characters, cut here to 15. The highest id
        // yields 6053, four digits, so the cut takes a blank and no digit.
        return std::string(name).substr(0, 15);
    }
    for (const auto& row : kItemNames) {
        if (row.cls == cls && row.id == id) return row.display;
    }
    return {};
}

// Walks the item tree in its own order and prints each named item as a heading and a hex dump.
// Items without a display name are passed over silently. Results of the stream calls are dropped,
// so 0 means that the tree was walked.
[[nodiscard]] int printStandardText(Z_BIO* stream, Z_PKEY* key) {
    Z_NODE_TREE* tree = nullptr;
    int rc = Z_PKEY_get_info(key, 2002, &tree);
    // A failed query, a missing tree and an empty one all give the same code, so the caller cannot
    // tell them apart.
    if (rc != 0 || tree == nullptr || tree->count == 0) return Z_ERR_BAD_DATA;
    for (std::int32_t i = 0; i < tree->count; ++i) {
        const Z_ITEM* item = tree->items[i];
        if (item->parentId == kStorageClass) continue;
        const std::string name = displayName(item->parentId, item->id);
        if (name.empty()) continue;
        static_cast<void>(Z_BIO_printf(stream, "%s:\n", name.c_str()));
        static_cast<void>(Z_BIO_dump_hex(stream, item->data, static_cast<std::uint32_t>(item->length), 0, ':', 4, 16));
    }
    return 0;
}

// One EC item as heading and bytes (or "UNKNOWN"); the read's code.
[[nodiscard]] int printEcBytes(Z_BIO* stream, Z_PKEY* key, std::int32_t id, const char* heading, bool unknownLine) {
    Z_DATA value{};
    const int rc = Z_PKEY_get_info(key, id, &value);
    if (rc == 0) {
        static_cast<void>(Z_BIO_printf(stream, "%s:\n", heading));
        static_cast<void>(Z_BIO_dump_hex(stream, value.data, value.length, 0, ':', 4, 16));
    } else if (unknownLine) {
        static_cast<void>(Z_BIO_printf(stream, "%s: UNKNOWN\n", heading));
    }
    return rc;
}

// Unlike printEcBytes, a failed read is always shown as an UNKNOWN line, and its code is still
// returned.
[[nodiscard]] int printEcInteger(Z_BIO* stream, Z_PKEY* key, std::int32_t id, const char* heading) {
    std::int32_t value = 0;
    const int rc = Z_PKEY_get_info(key, id, &value);
    if (rc == 0) {
        static_cast<void>(Z_BIO_printf(stream, "%s: %d\n", heading, value));
    } else {
        static_cast<void>(Z_BIO_printf(stream, "%s: UNKNOWN\n", heading));
    }
    return rc;
}

// The EC parameter listing: every line is written, the answer is the last failed read.
[[nodiscard]] int printEcText(Z_BIO* stream, Z_PKEY* key, std::int32_t type) {
    int last = 0;
    // Successes do not clear an earlier failure: if the order read fails and the cofactor read
    // succeeds, the order's code is kept.
    auto note = [&last](int rc) {
        if (rc != 0) last = rc;
    };
    note(printEcInteger(stream, key, 2020, "field type"));
    const struct {
        std::int32_t id;
        const char* heading;
    } strings[] = {{2021, "field info"}, {2022, "coefficient A"}, {2023, "coefficient B"},
                   {2024, "base"},       {2025, "order"},         {2026, "cofactor"}};
    for (const auto& s : strings) note(printEcBytes(stream, key, s.id, s.heading, true));
    note(printEcInteger(stream, key, 2007, "field element bits"));
    if (type == Z_PKEY_EC) {
        const int publicRead = printEcBytes(stream, key, 2027, "public key", false);
        const int privateRead = printEcBytes(stream, key, 2030, "private key", false);
        // A key may hold just one of its halves, so one missing half is neither printed nor
        // counted as a failure. Only when both are missing are the UNKNOWN lines written and the
        // private read's code kept.
        if (publicRead != 0 && privateRead != 0) {
            static_cast<void>(Z_BIO_printf(stream, "public key: UNKNOWN\nprivate key: UNKNOWN\n"));
            last = privateRead;
        }
    }
    const int named = printEcInteger(stream, key, 2031, "named curve type");
    // The curve read has the last word: its failure replaces the code of earlier ones, and only
    // when it succeeds is the remembered code returned.
    return named != 0 ? named : last;
}

// Writes C source around the DER. The name goes in unchanged, both as the function's name and as
// the stem of its array: "get_pkey" with 120 bytes opens the array as get_pkey_data[120]. It
// therefore has to be a valid C identifier. The type name completes the Z_PKEY_TYPE_ constants.
[[nodiscard]] int printCFunction(Z_BIO* stream, const char* name, const char* type, const ZI_KEY_BYTES& der) {
    static_cast<void>(Z_BIO_printf(stream, "Z_PKEY *%s(lib_ctx)\n", name));
    static_cast<void>(Z_BIO_printf(stream, "Z_LIB_CTX *lib_ctx;\n"));
    static_cast<void>(Z_BIO_printf(stream, "\t{\n"));
    static_cast<void>(Z_BIO_printf(stream, "\tstatic unsigned char %s_data[%u]={\n", name, der.length));
    static_cast<void>(Z_BIO_dump_hex(stream, der.data, der.length, 1, ',', 16, 10));
    static_cast<void>(Z_BIO_printf(stream, "\t};\n"));
    static_cast<void>(Z_BIO_printf(stream, "\tunsigned char *p;\n\tZ_PKEY *pkey=NULL;\n\tunsigned int consumed_len;\n"
                                           "\tZ_PKEY_CTX *ctx=NULL;\n\n"));
    static_cast<void>(Z_BIO_printf(stream, "\tp=%s_data;\n", name));
    static_cast<void>(Z_BIO_printf(stream, "\tif (Z_PKEY_CTX_new(lib_ctx,&ctx,Z_PKEY_TYPE_%s,0)==Z_ERROR_NONE)\n", type));
    static_cast<void>(Z_BIO_printf(stream,
                                   "\t\tif (Z_PKEY_from_binary(ctx,Z_PKEY_FL_DEFAULT,Z_PKEY_TYPE_%s,sizeof(%s_data),&p,\n"
                                   "\t\t&consumed_len,pkey)!=Z_ERROR_NONE) pkey=NULL;\n",
                                   type, name));
    static_cast<void>(Z_BIO_printf(stream, "\tif (ctx!=NULL) Z_PKEY_CTX_free(ctx);\n"));
    static_cast<void>(Z_BIO_printf(stream, "\treturn(pkey);\n\t}\n\n"));
    return 0;
}

// The shared body behind zi_pkey_print and the resource item. Text returns before any DER exists,
// and an unknown format is refused before the key is encoded, so private-form DER is made only for
// the three C forms.
[[nodiscard]] int print(Z_BIO* stream, Z_PKEY* key, std::int32_t format, const char* name) {
    if (stream == nullptr || key == nullptr) return Z_ERR_NULL_ARG;
    std::int32_t type = 0;
    int rc = Z_PKEY_get_info(key, Z_PKEY_INFO_TYPE, &type);
    if (rc != 0) return rc;
    if (format == ZI_PKEY_PRINT_TEXT) {
        return type == Z_PKEY_EC || type == Z_PKEY_EC_PARAMS ? printEcText(stream, key, type) : printStandardText(stream, key);
    }
    if (format != ZI_PKEY_PRINT_C_FUNCTION && format != ZI_PKEY_PRINT_C_ARRAY && format != ZI_PKEY_PRINT_C_BYTES) {
        return Z_ERR_NOT_IMPLEMENTED;
    }
    ZiKeyBlock der;
    // From here on der holds private key bytes; its owner object covers the early returns below.
    // Encoding comes before any output, so a key that cannot be encoded leaves the stream
    // untouched.
    rc = zi_pkey_encode_to_block(key, Z_PKEY_to_binary, der);
    if (rc != 0) return rc;
    // The longest names, "DSAPARAMS" and "ECCPARAMS", need 10 bytes, so 20 is enough.
    char typeName[20];
    rc = zi_pkey_type_name(type, sizeof typeName, typeName);
    if (rc != 0) return rc;
    if (format == ZI_PKEY_PRINT_C_FUNCTION) return printCFunction(stream, name != nullptr ? name : "get_pkey", typeName, *der);
    if (format == ZI_PKEY_PRINT_C_ARRAY) {
        static_cast<void>(Z_BIO_printf(stream, "static unsigned char %s[%ld]={\n", name != nullptr ? name : "pkey_data",
                                       static_cast<long>(der->length)));
    }
    // The array and the bare form share this dump; only the array form gets the declaration before
    // it and the closing brace after it.
    static_cast<void>(Z_BIO_dump_hex(stream, der->data, der->length, 1, ',', 8, 10));
    if (format == ZI_PKEY_PRINT_C_ARRAY) static_cast<void>(Z_BIO_printf(stream, "\t};\n"));
    return 0;
}

// The function is stored as an untyped slot, so callers through the item must cast it back to the
// parameter list of print.
const ZI_PKEY_MODULE kPrint = {nullptr, reinterpret_cast<ZI_SLOT>(print)};
constexpr std::uint64_t kEveryType = 0x7f;
const Z_RES_ITEM kItem = {ZI_RES_PKEY, 7, kEveryType, &ZI_PROVIDER_DEFAULT, zi_res_get_plain, nullptr, &kPrint};

}  // namespace

int zi_pkey_print(Z_BIO* stream, Z_PKEY* key, std::int32_t format, const char* name) {
    return print(stream, key, format, name);
}

int zi_pkey_type_name(std::int32_t type, std::uint32_t size, char* buffer) {
    if (buffer == nullptr) return Z_ERR_NULL_ARG;
    // An unlisted type is not an error: it is named "UNKNOWN" and the call still answers 0.
    const char* name = "UNKNOWN";
    switch (type) {
    case Z_PKEY_RSA: name = "RSA"; break;
    case Z_PKEY_DH: name = "DH"; break;
    case Z_PKEY_DSA: name = "DSA"; break;
    case Z_PKEY_EC: name = "ECC"; break;
    case Z_PKEY_DSA_PARAMS: name = "DSAPARAMS"; break;
    case Z_PKEY_EC_PARAMS: name = "ECCPARAMS"; break;
    default: break;
    }
    const std::size_t length = std::strlen(name);
    // The size must cover the terminator, so "RSA" needs 4 bytes. A buffer that is too small is
    // left untouched, not filled with a cut name.
    if (size < length + 1) return Z_ERR_BUFFER_TOO_SMALL;
    std::memcpy(buffer, name, length + 1);
    return 0;
}

const Z_RES_ITEM* zi_pkey_print_item() { return &kItem; }
