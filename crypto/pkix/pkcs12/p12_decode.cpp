// Reading a PFX: the version, the authenticated safe (through the CMS context's Data
// decoder), the password MAC checked in constant time before any bag is opened, then every
// ContentInfo's safe contents (decrypted where they are EncryptedData) and their bags, paired
// by localKeyID and added to the object. Nothing is added unless every bag was read.

#include "p12_codec.h"

#include "keys/pkey_pkcs8.h"
#include "pkix/cms/cms_ctx.h"
#include "pkix/cms/cms_data.h"
#include "z_cert.h"
#include "z_err.h"
#include "z_pkey.h"

#include <memory>
#include <vector>

namespace {

// Turns the bytes of a PFX into entries in two phases that share one Run: the bag readers fill a
// list of Decoded records, and pairAndAdd then hands these to zi_p12_entry_add. zi_p12_decode
// drives both, and stores the options in the object first because the readers look them up there.
// Control goes down from readAuthenticatedSafe through readSafeContents to readBag, which calls
// readSafeContents again for nested contents. When a password is missing or a decryption fails
// with ZI_P12_ERR_DECRYPT, the object's status names the password concerned.
constexpr std::int32_t kPfxVersion = 3;
constexpr std::uint8_t kExplicit0 = ZI_DER_CONTEXT_CONSTRUCTED;
constexpr std::uint8_t kBmpString = 0x1E;
constexpr std::int32_t kX509Kind = 1;
constexpr std::uint8_t kEmptyBmp[2] = {0, 0};
// SafeContents inside safeContentsBags: deeper nesting than this is no file anyone wrote.
constexpr int kDeepestNesting = 8;

// The values equal the info ids of the passwords, so a caller who reads status 102 knows that
// ZI_P12_INFO_PRIVACY is the one to set before trying again.
enum : std::int32_t { kStatusIntegrity = 101, kStatusPrivacy = 102, kStatusKey = 103 };

// What one bag held, owned here until it is added. attrBytes and attrKinds run in parallel and
// must grow together: recordOf reads both with the same index. localKeyId is a second copy of that
// attribute, kept for pairing only.
struct Decoded {
    std::int32_t type = ZI_P12_ENTRY_NONE;
    ZEL::UniquePtr<Z_PKEY> key;
    ZEL::UniquePtr<Z_CERT> cert;
    ZiP12Bytes secretType;
    ZiP12Bytes secretValue;
    std::vector<ZiP12Bytes> attrBytes;
    std::vector<std::int32_t> attrKinds;
    bool hasLocalKeyId = false;
    ZiP12Bytes localKeyId;
    bool used = false;
};

// The state of one decode. The object is borrowed, the records are owned, so a return on any error
// while bags are being read drops them all and leaves the object's entries as they were.
struct Run {
    Z_P12_OBJ* object;
    std::vector<std::unique_ptr<Decoded>> decoded;
};

// The other form of the empty password: the empty one and its two-zero-octet BMPString.
bool otherEmptyForm(const ZI_P12_PASSWORD& password, ZI_P12_PASSWORD* out) {
    if (password.length == 0) {
        *out = {ZI_P12_PASSWORD_BYTES, sizeof kEmptyBmp, kEmptyBmp};
        return true;
    }
    // The length is tested before the two octets are read. The answer points at kEmpty and not at
    // null, because a password view with null bytes is how an unset password looks. Octets 00 00
    // thus become length 0, while 00 61 has no other form and gets no second try.
    if (password.length >= 2 && password.bytes[0] == 0 && password.bytes[1] == 0) {
        *out = {ZI_P12_PASSWORD_BYTES, 0, ZiP12Password::kEmpty};
        return true;
    }
    return false;
}

// Checks the MAC over the content octets of the authenticated safe, the same bytes that
// readAuthenticatedSafe later takes the bags from. It returns 0 only if the check ran and found no
// mismatch.
[[nodiscard]] int checkMac(Run& run, const ZiDerElement& macElement, const ZiP12Bytes& authSafe) {
    Z_P12_OBJ* object = run.object;
    ZI_P12_MAC_DATA macData{};
    int rc = zi_p12_mac_data_decode(macElement, &macData);
    if (rc != 0) return rc;
    ZI_P12_PASSWORD password{};
    if (!zi_p12_integrity_password(object, &password)) {
        object->status = kStatusIntegrity;
        return ZI_P12_ERR_NO_PASSWORD;
    }
    object->status = 0;
    const Z_DATA data{static_cast<std::uint32_t>(authSafe.size()), const_cast<std::uint8_t*>(authSafe.data())};
    // Starts as a mismatch, so that only a check which really clears it can let the file through.
    std::int32_t mismatch = 1;
    rc = zi_pkcs12_mac_check(object->crypto, &macData, &password, &data, &mismatch);
    ZI_P12_PASSWORD other{};
    if (rc != 0 && otherEmptyForm(password, &other)) {
        rc = zi_pkcs12_mac_check(object->crypto, &macData, &other, &data, &mismatch);
    }
    if (rc == ZI_P12_ERR_DECRYPT) object->status = kStatusIntegrity;
    if (rc != 0) return rc;
    return mismatch == 0 ? 0 : ZI_P12_ERR_MAC_MISMATCH;
}

// Decrypts one EncryptedData element, passed whole with its tag and length, into plain. The
// password is looked up for each element, and status is cleared before the attempt so that an
// older failure does not show through.
[[nodiscard]] int decryptSafe(Run& run, const ZiDerElement& encryptedData, ZiP12Bytes* plain) {
    Z_P12_OBJ* object = run.object;
    ZI_P12_PASSWORD password{};
    if (!zi_p12_privacy_password(object, &password)) {
        object->status = kStatusPrivacy;
        return ZI_P12_ERR_NO_PASSWORD;
    }
    object->status = 0;
    int rc = zi_pkcs12_encrypted_data_decode(object->crypto, object->options, encryptedData.start,
                                             encryptedData.total(), &password, plain);
    ZI_P12_PASSWORD other{};
    // Any error leads to the second form here, not only ZI_P12_ERR_DECRYPT, and the code of the
    // second attempt is then the one returned.
    if (rc != 0 && otherEmptyForm(password, &other)) {
        rc = zi_pkcs12_encrypted_data_decode(object->crypto, object->options, encryptedData.start,
                                             encryptedData.total(), &other, plain);
    }
    if (rc == ZI_P12_ERR_DECRYPT) object->status = kStatusPrivacy;
    return rc;
}

// Copies each attribute into the record, since the bytes may lie in a decrypted buffer that is
// gone before the record is used. The two known kinds keep only the contents of their value; every
// other attribute keeps its full DER.
[[nodiscard]] int readAttributes(const ZiDerElement& set, Decoded& d) {
    ZiDerCursor c(set);
    while (!c.atEnd()) {
        ZiDerElement attribute;
        if (c.expect(ZI_DER_SEQUENCE, &attribute) != 0) return Z_ERR_BAD_FORMAT;
        ZiDerCursor a(attribute);
        ZiDerElement oid;
        ZiDerElement values;
        if (a.atEnd() || a.expect(ZI_DER_OID, &oid) != 0) return Z_ERR_NOT_FOUND;
        if (a.atEnd()) return Z_ERR_NOT_FOUND;
        if (a.expect(ZI_DER_SET, &values) != 0 || !a.atEnd()) return Z_ERR_BAD_FORMAT;
        const bool name = zi_p12_oid_is(oid, ZI_P12_OID_FRIENDLY_NAME);
        const bool keyId = zi_p12_oid_is(oid, ZI_P12_OID_LOCAL_KEY_ID);
        if (!name && !keyId) {
            d.attrKinds.push_back(ZI_P12_ATTR_RAW);
            d.attrBytes.emplace_back(attribute.start, attribute.start + attribute.total());
            continue;
        }
        ZiDerCursor v(values);
        ZiDerElement value;
        // A friendlyName or localKeyID must have exactly one value of the right type. An empty
        // SET, or one with two values, makes the whole file BAD_FORMAT.
        if (v.atEnd() || v.expect(name ? kBmpString : ZI_DER_OCTET_STRING, &value) != 0 || !v.atEnd()) {
            return Z_ERR_BAD_FORMAT;
        }
        d.attrKinds.push_back(name ? ZI_P12_ATTR_FRIENDLY_NAME : ZI_P12_ATTR_LOCAL_KEY_ID);
        d.attrBytes.emplace_back(value.content, value.content + value.contentLength);
        // With several localKeyIDs in one bag the first decides the pairing, though all of them
        // stay in the attribute list.
        if (keyId && !d.hasLocalKeyId) {
            d.hasLocalKeyId = true;
            d.localKeyId.assign(value.content, value.content + value.contentLength);
        }
    }
    return 0;
}

[[nodiscard]] int readCertBag(Run& run, const ZiDerElement& value, Decoded& d, bool* skip) {
    ZiDerCursor c(value);
    ZiDerElement type;
    ZiDerElement tagged;
    ZiDerElement octets;
    if (c.expect(ZI_DER_OID, &type) != 0 || c.expect(kExplicit0, &tagged) != 0 || !c.atEnd()) {
        return Z_ERR_BAD_FORMAT;
    }
    // A certificate of another type is no error: the bag is passed over and the rest of the file
    // is still read.
    if (!zi_p12_oid_is(type, ZI_P12_OID_X509_CERT)) {
        *skip = true;
        return 0;
    }
    if (zi_p12_explicit(tagged, &octets) != 0 || octets.identifier != ZI_DER_OCTET_STRING) return Z_ERR_BAD_FORMAT;
    std::uint32_t consumed = 0;
    // The certificate has to fill the OCTET STRING exactly; bytes left over after it are refused.
    if (Z_CERT_from_binary(run.object->certs, 0, kX509Kind, octets.contentLength, octets.content, &consumed,
                           d.cert.out()) != 0 ||
        consumed != octets.contentLength) {
        return Z_ERR_BAD_FORMAT;
    }
    d.type = ZI_P12_ENTRY_CERT;
    return 0;
}

// A PrivateKeyInfo or EncryptedPrivateKeyInfo into a key that holds it in PKCS #8 form.
[[nodiscard]] int holdKey(Run& run, const ZiDerElement& value, Decoded& d) {
    Z_P12_OBJ* object = run.object;
    // A key that is to stay in PKCS #8 form is made in the module's second key context, any other
    // in the object's own.
    Z_PKEY_CTX* ctx = (object->options & ZI_P12_OPT_KEEP_PKCS8) != 0 ? object->module->keysB : object->keys;
    std::uint32_t consumed = 0;
    const int rc = Z_PKEY_from_private_binary(ctx, object->mem, 0, Z_PKEY_ANY, value.total(), value.start, &consumed,
                                              d.key.out());
    // Z_ERR_PARTIAL_KEY counts as success as long as a key came out, because this step only has to
    // hold the DER. Decoding it is left to zi_pkey_from_pkcs8 in the callers.
    if ((rc != 0 && rc != Z_ERR_PARTIAL_KEY) || d.key == nullptr || consumed != value.total()) return Z_ERR_BAD_FORMAT;
    d.type = ZI_P12_ENTRY_KEY;
    return 0;
}

[[nodiscard]] int readKeyBag(Run& run, const ZiDerElement& value, Decoded& d) {
    int rc = holdKey(run, value, d);
    if (rc != 0) return rc;
    if ((run.object->options & ZI_P12_OPT_KEEP_PKCS8) != 0) return 0;
    return zi_pkey_from_pkcs8(d.key.get()) == 0 ? 0 : Z_ERR_BAD_FORMAT;
}

// Every password opens a shrouded key the way it opens the EncryptedData and the MAC: in the
// form the key's scheme derives from (zi_p12_epki_decrypt), with the same bound on the count.
// The key is then made from the PrivateKeyInfo that comes out. Only a failed decryption is the
// password's fault; a scheme outside the table, an absurd count or a key the key reader
// refuses answers its own code, so that nobody is told to retype a right password.
[[nodiscard]] int unlockWith(Run& run, const ZiDerElement& value, Decoded& d, const ZI_P12_PASSWORD& password) {
    ZiP12Bytes info;
    int rc = zi_p12_epki_decrypt(run.object->crypto, run.object->options, value.start, value.total(), &password, &info);
    if (rc != 0) return rc;
    // A wrong password passes the padding check about once in 256; what comes out then is no
    // DER element at all, and that is still the password's failure.
    ZiDerElement plain;
    if (zi_der_read(info.data(), static_cast<std::uint32_t>(info.size()), &plain) != 0 ||
        plain.total() != info.size() || plain.identifier != ZI_DER_SEQUENCE) {
        return ZI_P12_ERR_DECRYPT;
    }
    // Until here the record still has the encrypted key from readShroudedBag. It is let go only
    // after the decryption has worked, so a failed first password leaves the record unchanged for
    // the second.
    d.key.reset();
    rc = holdKey(run, plain, d);
    if (rc != 0) return rc;
    return zi_pkey_from_pkcs8(d.key.get()) == 0 ? 0 : Z_ERR_BAD_FORMAT;
}

[[nodiscard]] int readShroudedBag(Run& run, const ZiDerElement& value, Decoded& d) {
    Z_P12_OBJ* object = run.object;
    int rc = holdKey(run, value, d);
    // Returning here, before any password is looked up, lets a caller read a file with
    // ZI_P12_OPT_KEEP_SHROUDED without knowing the key password.
    if (rc != 0 || (object->options & ZI_P12_OPT_KEEP_SHROUDED) != 0) return rc;
    ZI_P12_PASSWORD password{};
    if (!zi_p12_key_password(object, &password)) {
        object->status = kStatusKey;
        return ZI_P12_ERR_NO_PASSWORD;
    }
    object->status = 0;
    rc = unlockWith(run, value, d, password);
    ZI_P12_PASSWORD other{};
    // Only a failed decryption is worth the other empty form. Any other code would not be cured by
    // a different password and goes to the caller as it is.
    if (rc == ZI_P12_ERR_DECRYPT && otherEmptyForm(password, &other)) rc = unlockWith(run, value, d, other);
    if (rc == ZI_P12_ERR_DECRYPT) object->status = kStatusKey;
    if (rc != 0) return rc;
    // Kept as a plain PrivateKeyInfo where the caller asked for the PKCS #8 form.
    if ((object->options & ZI_P12_OPT_KEEP_PKCS8) != 0) return zi_pkey_to_pkcs8(d.key.get(), 1, 0);
    return 0;
}

[[nodiscard]] int readSecretBag(const ZiDerElement& value, Decoded& d) {
    ZiDerCursor c(value);
    ZiDerElement type;
    ZiDerElement tagged;
    ZiDerElement inner;
    if (c.atEnd() || c.expect(ZI_DER_OID, &type) != 0) return Z_ERR_NOT_FOUND;
    if (c.atEnd() || c.expect(kExplicit0, &tagged) != 0) return Z_ERR_NOT_FOUND;
    if (!c.atEnd() || zi_p12_explicit(tagged, &inner) != 0) return Z_ERR_BAD_FORMAT;
    // The type is stored as content octets without tag and length, the value as a complete DER
    // element. That is the shape Z_P12_ENTRY expects of a secret.
    d.secretType.assign(type.content, type.content + type.contentLength);
    d.secretValue.assign(inner.start, inner.start + inner.total());
    d.type = ZI_P12_ENTRY_SECRET;
    return 0;
}

[[nodiscard]] int readSafeContents(Run& run, const std::uint8_t* bytes, std::uint32_t length, int depth);

// Reads one SafeBag: its OID, the value under [0] and an optional SET of attributes, with nothing
// after them. The OID picks the reader, and a record joins run.decoded only when that reader
// succeeded and did not ask to skip.
[[nodiscard]] int readBag(Run& run, const ZiDerElement& bag, int depth) {
    ZiDerCursor c(bag);
    ZiDerElement bagId;
    ZiDerElement tagged;
    ZiDerElement value;
    ZiDerElement attributes;
    if (c.atEnd() || c.expect(ZI_DER_OID, &bagId) != 0) return Z_ERR_NOT_FOUND;
    if (c.atEnd() || c.expect(kExplicit0, &tagged) != 0) return Z_ERR_NOT_FOUND;
    const bool hasAttributes = c.nextIs(ZI_DER_SET, &attributes);
    if (!c.atEnd() || zi_p12_explicit(tagged, &value) != 0) return Z_ERR_BAD_FORMAT;

    // Nested contents put their bags into the same flat list, so a key inside can pair with a
    // certificate outside. The attributes of the enclosing bag itself are not kept.
    if (zi_p12_oid_is(bagId, ZI_P12_OID_CONTENTS_BAG)) {
        if (value.identifier != ZI_DER_SEQUENCE) return Z_ERR_BAD_FORMAT;
        return readSafeContents(run, value.start, value.total(), depth + 1);
    }
    auto d = std::make_unique<Decoded>();
    // Read before the bag type is looked at, so malformed attributes fail the file even on a bag
    // that would be skipped.
    if (hasAttributes) {
        int rc = readAttributes(attributes, *d);
        if (rc != 0) return rc;
    }
    int rc = 0;
    bool skip = false;
    if (zi_p12_oid_is(bagId, ZI_P12_OID_CERT_BAG)) {
        rc = value.identifier == ZI_DER_SEQUENCE ? readCertBag(run, value, *d, &skip) : Z_ERR_BAD_FORMAT;
    } else if (zi_p12_oid_is(bagId, ZI_P12_OID_KEY_BAG)) {
        rc = readKeyBag(run, value, *d);
    } else if (zi_p12_oid_is(bagId, ZI_P12_OID_SHROUDED_BAG)) {
        rc = readShroudedBag(run, value, *d);
    } else if (zi_p12_oid_is(bagId, ZI_P12_OID_SECRET_BAG)) {
        rc = value.identifier == ZI_DER_SEQUENCE ? readSecretBag(value, *d) : Z_ERR_BAD_FORMAT;
    } else {
        skip = true;  // CRL bags and bag types of others
    }
    if (rc != 0) return rc;
    if (!skip) run.decoded.push_back(std::move(d));
    return 0;
}

[[nodiscard]] int readSafeContents(Run& run, const std::uint8_t* bytes, std::uint32_t length, int depth) {
    // The outermost contents have depth 0, and each contents bag adds one. Depth 8 is still read
    // and depth 9 is refused, which bounds the recursion between this function and readBag for
    // hostile input.
    if (depth > kDeepestNesting) return Z_ERR_BAD_FORMAT;
    ZiDerElement sequence;
    // The SEQUENCE must cover the given bytes exactly. After a decryption this also catches output
    // that is no SafeContents at all.
    if (zi_der_read(bytes, length, &sequence) != 0 || sequence.total() != length ||
        sequence.identifier != ZI_DER_SEQUENCE) {
        return Z_ERR_BAD_FORMAT;
    }
    ZiDerCursor c(sequence);
    while (!c.atEnd()) {
        ZiDerElement bag;
        if (c.expect(ZI_DER_SEQUENCE, &bag) != 0) return Z_ERR_BAD_FORMAT;
        int rc = readBag(run, bag, depth);
        if (rc != 0) return rc;
    }
    return 0;
}

// Each ContentInfo of the authenticated safe: data as it is, encryptedData decrypted.
[[nodiscard]] int readAuthenticatedSafe(Run& run, const ZiP12Bytes& authSafe) {
    ZiDerElement sequence;
    if (zi_der_read(authSafe.data(), static_cast<std::uint32_t>(authSafe.size()), &sequence) != 0 ||
        sequence.total() != authSafe.size() || sequence.identifier != ZI_DER_SEQUENCE) {
        return Z_ERR_BAD_FORMAT;
    }
    ZiDerCursor c(sequence);
    while (!c.atEnd()) {
        ZiDerElement info;
        if (c.expect(ZI_DER_SEQUENCE, &info) != 0) return Z_ERR_BAD_FORMAT;
        ZiDerCursor ic(info);
        ZiDerElement type;
        ZiDerElement tagged;
        ZiDerElement content;
        if (ic.atEnd() || ic.expect(ZI_DER_OID, &type) != 0) return Z_ERR_NOT_FOUND;
        if (ic.atEnd()) return Z_ERR_NOT_FOUND;
        if (ic.expect(kExplicit0, &tagged) != 0 || !ic.atEnd() || zi_p12_explicit(tagged, &content) != 0) {
            return Z_ERR_BAD_FORMAT;
        }
        int rc = 0;
        if (zi_p12_oid_is(type, ZI_P12_OID_DATA)) {
            if (content.identifier != ZI_DER_OCTET_STRING) return Z_ERR_BAD_FORMAT;
            rc = readSafeContents(run, content.content, content.contentLength, 0);
        } else if (zi_p12_oid_is(type, ZI_P12_OID_ENCRYPTED_DATA)) {
            // Lives for one turn of the loop only. Whatever a record is to keep from it must have
            // been copied by the time readSafeContents returns.
            ZiP12Bytes plain;
            rc = decryptSafe(run, content, &plain);
            if (rc == 0) rc = readSafeContents(run, plain.data(), static_cast<std::uint32_t>(plain.size()), 0);
        } else {
            // Only password-based and unencrypted contents are supported; any other content type,
            // envelopedData for one, fails the whole file instead of being skipped like an unknown
            // bag.
            rc = Z_ERR_BAD_FORMAT;
        }
        if (rc != 0) return rc;
    }
    return 0;
}

// The authSafe's content octets, through the CMS context's Data decoder.
[[nodiscard]] int authSafeContent(Z_P12_OBJ* object, const ZiDerElement& authSafe, ZiP12Bytes* out) {
    void* data = nullptr;
    std::int32_t used = 0;
    int rc = zi_cms_ctx_decode(object->cms, object->mem, 0, ZI_CMS_DATA, ZI_CMS_INPUT_CONTENT_INFO,
                               static_cast<std::int32_t>(authSafe.total()), authSafe.start, &used, &data);
    // The decoder must use up the whole authSafe element. A result that came with an error or with
    // a wrong length is still freed.
    if (rc != 0 || static_cast<std::uint32_t>(used) != authSafe.total()) {
        if (data != nullptr) Z_CMS_free(data);
        return Z_ERR_BAD_FORMAT;
    }
    Z_CMS_BYTES content{};
    rc = Z_CMS_get_info(data, ZI_CMS_DATA_INFO_CONTENT, &content);
    // Copied before Z_CMS_free, since content points at bytes that are not ours to keep.
    if (rc == 0) out->assign(content.bytes, content.bytes + content.length);
    Z_CMS_free(data);
    return rc == 0 ? 0 : Z_ERR_NOT_FOUND;
}

// Builds an entry that owns nothing: it points into d, list and attrs. It is good only until the
// next call with the same list and attrs, so pairAndAdd adds each entry before it builds another.
// The list takes attrs->data() after the loop because growth can move the array.
Z_P12_ENTRY recordOf(Decoded& d, Z_P12_ATTR_LIST* list, std::vector<Z_P12_ATTR>* attrs) {
    attrs->clear();
    for (std::size_t i = 0; i < d.attrBytes.size(); ++i) {
        attrs->push_back({d.attrKinds[i], static_cast<std::uint32_t>(d.attrBytes[i].size()), d.attrBytes[i].data()});
    }
    *list = {static_cast<std::uint32_t>(attrs->size()), attrs->data()};
    Z_P12_ENTRY e{};
    e.type = d.type;
    e.key = d.key.get();
    e.cert = d.cert.get();
    e.secretType = {static_cast<std::uint32_t>(d.secretType.size()), d.secretType.data()};
    e.secretValue = {static_cast<std::uint32_t>(d.secretValue.size()), d.secretValue.data()};
    e.attributes = attrs->empty() ? nullptr : list;
    return e;
}

// Bags sharing a localKeyID become one pair; the rest go as they are.
[[nodiscard]] int pairAndAdd(Run& run) {
    Z_P12_OBJ* object = run.object;
    const bool pairing = (object->options & ZI_P12_OPT_NO_MERGE) == 0;
    std::vector<Z_P12_ATTR> attrs;
    Z_P12_ATTR_LIST list{};
    for (std::size_t i = 0; i < run.decoded.size(); ++i) {
        Decoded& a = *run.decoded[i];
        if (a.used) continue;
        a.used = true;
        Decoded* partner = nullptr;
        if (pairing && a.hasLocalKeyId) {
            // Looking ahead is enough, as earlier records have been dealt with. For a certificate
            // with ID 01, a key with ID 01 and a secret, the first turn makes a pair and marks the
            // key used, the second skips the key, and the third adds the secret alone.
            for (std::size_t j = i + 1; j < run.decoded.size() && partner == nullptr; ++j) {
                Decoded& b = *run.decoded[j];
                if (!b.used && b.hasLocalKeyId && b.localKeyId == a.localKeyId) partner = &b;
            }
        }
        if (partner != nullptr && a.type == ZI_P12_ENTRY_CERT && partner->type == ZI_P12_ENTRY_CERT) {
            partner = nullptr;  // two certificates stay apart
        }
        if (partner != nullptr) {
            const bool keyFirst = a.type == ZI_P12_ENTRY_KEY && partner->type == ZI_P12_ENTRY_CERT;
            const bool certFirst = a.type == ZI_P12_ENTRY_CERT && partner->type == ZI_P12_ENTRY_KEY;
            // A shared localKeyID makes sense only between one key and one certificate. Two keys,
            // or a secret with either, are refused and not guessed at.
            if (!keyFirst && !certFirst) return Z_ERR_BAD_FORMAT;
            partner->used = true;
            // The pair keeps the key bag's attributes (the certificate's when the key has
            // none), so friendly names and the localKeyID survive a read and a write.
            Decoded& keyBag = keyFirst ? a : *partner;
            Decoded& certBag = keyFirst ? *partner : a;
            Z_P12_ENTRY pair = recordOf(keyBag.attrBytes.empty() ? certBag : keyBag, &list, &attrs);
            pair.type = ZI_P12_ENTRY_PAIR;
            pair.key = keyBag.key.get();
            pair.cert = certBag.cert.get();
            int rc = zi_p12_entry_add(object, &pair);
            if (rc != 0) return rc;
            continue;
        }
        const Z_P12_ENTRY e = recordOf(a, &list, &attrs);
        int rc = zi_p12_entry_add(object, &e);
        if (rc != 0) return rc;
    }
    return 0;
}

}  // namespace

int zi_p12_decode(Z_P12_OBJ* object, std::int32_t, std::uint32_t options, std::uint32_t length,
                  const std::uint8_t* bytes, std::uint32_t* consumed) {
    if (object == nullptr || bytes == nullptr) return Z_ERR_NULL_ARG;
    // Must come before any bag is read, since the readers take their flags from the object and not
    // from a parameter.
    object->options = options;
    ZiDerElement pfx;
    if (zi_der_read(bytes, length, &pfx) != 0 || pfx.identifier != ZI_DER_SEQUENCE) return Z_ERR_BAD_FORMAT;
    // Set as soon as the outer SEQUENCE is known, so it is filled in even when a later step fails.
    // Bytes after the PFX are allowed: a PFX of 100 bytes in a buffer of 120 reports 100.
    if (consumed != nullptr) *consumed = pfx.total();
    ZiDerCursor c(pfx);
    ZiDerElement version;
    ZiDerElement authSafe;
    ZiDerElement macData;
    std::int32_t number = 0;
    if (c.atEnd()) return Z_ERR_NOT_FOUND;
    if (c.next(&version) != 0 || zi_p12_read_count(version, &number) != 0 || number != kPfxVersion) {
        return Z_ERR_BAD_FORMAT;
    }
    if (c.atEnd()) return Z_ERR_NOT_FOUND;
    if (c.expect(ZI_DER_SEQUENCE, &authSafe) != 0) return Z_ERR_BAD_FORMAT;
    const bool hasMac = c.nextIs(ZI_DER_SEQUENCE, &macData);
    if (!c.atEnd()) return Z_ERR_BAD_FORMAT;

    Run run{object, {}};
    ZiP12Bytes content;
    int rc = authSafeContent(object, authSafe, &content);
    if (rc != 0) return rc;
    // Without the flag a file that has no MAC is refused, so removing the MAC does not get a file
    // past the check. With the flag a MAC that is present is not looked into.
    if ((options & ZI_P12_OPT_NO_MAC) == 0) {
        if (!hasMac) return Z_ERR_NOT_FOUND;
        rc = checkMac(run, macData, content);
        if (rc != 0) return rc;
    }
    rc = readAuthenticatedSafe(run, content);
    // Entries reach the object only from here, after the last bag has been read without error.
    if (rc == 0) rc = pairAndAdd(run);
    return rc;
}
