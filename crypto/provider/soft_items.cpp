// The software provider's algorithm items for the algorithms whose kernel methods exist:
// their implementation records (the operation objects of ops/), data records (fixed key
// lengths, method accessors), flags and list order.
//
// Items of the public-key, key-agreement and generation kinds come with their methods and
// objects.

#include "provider/soft_items.h"

#include "dispatch/providers.h"
#include "kernel/aes/aes.h"
#include "kernel/ccm/ccm.h"
#include "kernel/des/des.h"
#include "kernel/gcm/gcm.h"
#include "kernel/keywrap/keywrap.h"
#include "kernel/mac/mac.h"
#include "kernel/md/md_methods.h"
#include "kernel/null/null_algorithms.h"
#include "kernel/rc2/rc2.h"
#include "kernel/rc4/rc4.h"
#include "kernel/rc5/rc5.h"
#include "kernel/sha/sha_methods.h"
#include "kernel/xts/xts.h"
#include "provider/item_data.h"
#include "provider/entropy/entropy_items.h"
#include "provider/kdf/kdf_objects.h"
#include "provider/random/random_glue.h"
#include "provider/random/random_objects.h"
#include "provider/method_accessors.h"
#include "provider/ops/op_records.h"
#include "provider/ops/pbe/pbe_op.h"

#include <cstdint>
#include <iterator>
#include <vector>

namespace {

// Builds one table row from positional fields, so the order here must follow Z_RES_ITEM. The data
// pointer is untyped: nothing at compile time checks that `get` understands the record behind
// `data`, and each getter must be paired by hand with the record type it reads. The row keeps the
// bare pointer, so the record has to have static storage, as the namespace-scope constants below
// do. Being constexpr, it lets the rows be filled in at compile time, so a caller that runs during
// program start-up still finds them complete.
constexpr Z_RES_ITEM algorithmItem(std::int32_t id, std::uint64_t flags, ZI_RES_GET_DATA_FN get, const void* data) {
    // Every row built here has the same resource type and names the software provider as its
    // owner, so rows differ by id, flags, getter and data.
    return {ZI_RES_CR_IMPL, id, flags, &ZI_PROVIDER_SOFTWARE, get, nullptr, data};
}

// ---- symmetric ciphers ------------------------------------------------------------------------

constexpr std::int32_t kVariable = -1;

// This is the one cipher record with a non-null fourth field; the null cipher carries an
// alternatives record there. Its key length is kVariable (-1), which marks a key size the record
// does not fix.
const ZI_PROV_CIPHER_DATA kCipherNull = {&zi_cipher_op_impl.base, kVariable, zi_method_cipher_null, &zi_prov_cipher_null_alternatives};
// RC4 and its 40-bit form run the same kernel method; they part ways in the operation object and
// the key length.
const ZI_PROV_CIPHER_DATA kRc4 = {&zi_cipher_op_impl.base, kVariable, zi_method_rc4_c_small, nullptr};
// 40 bits / 8 = 5 bytes, fixed by the record. The operation object is a separate one from plain
// RC4's, so a change to zi_cipher_op_impl does not by itself reach this item.
const ZI_PROV_CIPHER_DATA kRc4_40 = {&zi_cipher_op_rc4_40_impl.base, 5, zi_method_rc4_c_small, nullptr};

// Ciphertext stealing runs over the CBC record the processor suits best.
const ZI_PROV_CIPHER_DATA kAes128Cts = {&zi_cipher_op_cts_impl.base, 16, zi_aes_cbc_method_select, nullptr};
// Key lengths are in bytes: 192 / 8 = 24. The three stealing records are alike except for this
// number, because the selected CBC method is the same for every AES key size.
const ZI_PROV_CIPHER_DATA kAes192Cts = {&zi_cipher_op_cts_impl.base, 24, zi_aes_cbc_method_select, nullptr};
const ZI_PROV_CIPHER_DATA kAes256Cts = {&zi_cipher_op_cts_impl.base, 32, zi_aes_cbc_method_select, nullptr};

// For the plain AES modes the accessor names the mode and the number names the key size. CBC with
// a 16-byte and with a 32-byte key share zi_prov_aes_cbc_method, so replacing an accessor for one
// size only would make the sizes of that mode run on different methods.
const ZI_PROV_CIPHER_DATA kAes128Cbc = {&zi_cipher_op_impl.base, 16, zi_prov_aes_cbc_method, nullptr};
const ZI_PROV_CIPHER_DATA kAes128Ecb = {&zi_cipher_op_impl.base, 16, zi_prov_aes_ecb_method, nullptr};
const ZI_PROV_CIPHER_DATA kAes128Cfb = {&zi_cipher_op_impl.base, 16, zi_prov_aes_cfb128_method, nullptr};
const ZI_PROV_CIPHER_DATA kAes128Ofb = {&zi_cipher_op_impl.base, 16, zi_prov_aes_ofb128_method, nullptr};
const ZI_PROV_CIPHER_DATA kAes128Ctr = {&zi_cipher_op_impl.base, 16, zi_prov_aes_ctr_method, nullptr};
const ZI_PROV_CIPHER_DATA kAes192Cbc = {&zi_cipher_op_impl.base, 24, zi_prov_aes_cbc_method, nullptr};
const ZI_PROV_CIPHER_DATA kAes192Ecb = {&zi_cipher_op_impl.base, 24, zi_prov_aes_ecb_method, nullptr};
const ZI_PROV_CIPHER_DATA kAes192Cfb = {&zi_cipher_op_impl.base, 24, zi_prov_aes_cfb128_method, nullptr};
const ZI_PROV_CIPHER_DATA kAes192Ofb = {&zi_cipher_op_impl.base, 24, zi_prov_aes_ofb128_method, nullptr};
const ZI_PROV_CIPHER_DATA kAes192Ctr = {&zi_cipher_op_impl.base, 24, zi_prov_aes_ctr_method, nullptr};
const ZI_PROV_CIPHER_DATA kAes256Cbc = {&zi_cipher_op_impl.base, 32, zi_prov_aes_cbc_method, nullptr};
const ZI_PROV_CIPHER_DATA kAes256Ecb = {&zi_cipher_op_impl.base, 32, zi_prov_aes_ecb_method, nullptr};
const ZI_PROV_CIPHER_DATA kAes256Cfb = {&zi_cipher_op_impl.base, 32, zi_prov_aes_cfb128_method, nullptr};
const ZI_PROV_CIPHER_DATA kAes256Ofb = {&zi_cipher_op_impl.base, 32, zi_prov_aes_ofb128_method, nullptr};
const ZI_PROV_CIPHER_DATA kAes256Ctr = {&zi_cipher_op_impl.base, 32, zi_prov_aes_ctr_method, nullptr};

// DES and triple DES: a two-key item takes 16 bytes, a three-key item 24, over the same records.
const ZI_PROV_CIPHER_DATA kDesCbc = {&zi_cipher_op_des_impl.base, 8, zi_method_des_cbc_c_small, nullptr};
// A DES key is 8 bytes as stored, parity bits included, although 56 of the 64 bits do the work.
// The single-DES and triple-DES records share one operation object and differ in method and
// length.
const ZI_PROV_CIPHER_DATA kDesOfb = {&zi_cipher_op_des_impl.base, 8, zi_method_des_ofb64_c_small, nullptr};
const ZI_PROV_CIPHER_DATA kDesCfb = {&zi_cipher_op_des_impl.base, 8, zi_method_des_cfb64_c_small, nullptr};
const ZI_PROV_CIPHER_DATA kDesEcb = {&zi_cipher_op_des_impl.base, 8, zi_method_des_ecb_c_small, nullptr};
// The names without a mode suffix are the ECB forms. kDesEde and kDesEde3 give the same triple-DES
// method and differ only in the length, 16 against 24, so that number is what makes an item
// two-key or three-key.
const ZI_PROV_CIPHER_DATA kDesEde = {&zi_cipher_op_des_impl.base, 16, zi_method_des3_ecb_c_small, nullptr};
const ZI_PROV_CIPHER_DATA kDesEde3 = {&zi_cipher_op_des_impl.base, 24, zi_method_des3_ecb_c_small, nullptr};
const ZI_PROV_CIPHER_DATA kDesEdeCbc = {&zi_cipher_op_des_impl.base, 16, zi_method_des3_cbc_c_small, nullptr};
const ZI_PROV_CIPHER_DATA kDesEde3Cbc = {&zi_cipher_op_des_impl.base, 24, zi_method_des3_cbc_c_small, nullptr};
const ZI_PROV_CIPHER_DATA kDesEdeCfb = {&zi_cipher_op_des_impl.base, 16, zi_method_des3_cfb64_c_small, nullptr};
const ZI_PROV_CIPHER_DATA kDesEde3Cfb = {&zi_cipher_op_des_impl.base, 24, zi_method_des3_cfb64_c_small, nullptr};
const ZI_PROV_CIPHER_DATA kDesEdeOfb = {&zi_cipher_op_des_impl.base, 16, zi_method_des3_ofb64_c_small, nullptr};
const ZI_PROV_CIPHER_DATA kDesEde3Ofb = {&zi_cipher_op_des_impl.base, 24, zi_method_des3_ofb64_c_small, nullptr};

// RC2: the 40-bit form has a fixed 5-byte key; the others take any length.
const ZI_PROV_CIPHER_DATA kRc2_40Cbc = {&zi_cipher_op_rc2_impl.base, 5, zi_method_rc2_cbc_c_small, nullptr};
// The length is variable here, while kRc2_40Cbc uses the same CBC method with exactly 5 bytes. RC2
// also has an effective key size in bits that is independent of the byte length; the record has no
// field for it, whereas the password-based records further down do.
const ZI_PROV_CIPHER_DATA kRc2Cbc = {&zi_cipher_op_rc2_impl.base, kVariable, zi_method_rc2_cbc_c_small, nullptr};
const ZI_PROV_CIPHER_DATA kRc2Ecb = {&zi_cipher_op_rc2_impl.base, kVariable, zi_method_rc2_ecb_c_small, nullptr};
const ZI_PROV_CIPHER_DATA kRc2Cfb = {&zi_cipher_op_rc2_impl.base, kVariable, zi_method_rc2_cfb64_c_small, nullptr};
const ZI_PROV_CIPHER_DATA kRc2Ofb = {&zi_cipher_op_rc2_impl.base, kVariable, zi_method_rc2_ofb64_c_small, nullptr};

// RC5: CBC with and without padding and with ciphertext stealing share the CBC record.
const ZI_PROV_CIPHER_DATA kRc5CbcNoPad = {&zi_cipher_op_impl.base, kVariable, zi_method_rc5_32_cbc_k8_64, nullptr};
// Field for field this equals kRc5CbcNoPad. The padding choice therefore cannot be read from the
// record's contents; the algorithm id of the item is what separates the two.
const ZI_PROV_CIPHER_DATA kRc5Cbc = {&zi_cipher_op_impl.base, kVariable, zi_method_rc5_32_cbc_k8_64, nullptr};
const ZI_PROV_CIPHER_DATA kRc5Ecb = {&zi_cipher_op_impl.base, kVariable, zi_method_rc5_32_ecb_k8_64, nullptr};
const ZI_PROV_CIPHER_DATA kRc5Cfb = {&zi_cipher_op_impl.base, kVariable, zi_method_rc5_32_cfb64_k8_64, nullptr};
const ZI_PROV_CIPHER_DATA kRc5Ofb = {&zi_cipher_op_impl.base, kVariable, zi_method_rc5_32_ofb64_k8_64, nullptr};
// Stealing comes from the operation object, not from the kernel method: this is the RC5 CBC method
// under zi_cipher_op_cts_impl, the same arrangement as the AES stealing records.
const ZI_PROV_CIPHER_DATA kRc5Cts = {&zi_cipher_op_cts_impl.base, kVariable, zi_method_rc5_32_cbc_k8_64, nullptr};

// XTS takes two AES keys; GCM and XTS run on the record the processor suits best.
const ZI_PROV_CIPHER_DATA kAes128Xts = {&zi_cipher_op_xts_impl.base, 32, zi_xts_method_select, nullptr};
// The length covers both keys together: 2 x 24 = 48 bytes here, 2 x 32 = 64 for the next one. A
// caller who passes a single AES key's length does not match the record.
const ZI_PROV_CIPHER_DATA kAes192Xts = {&zi_cipher_op_xts_impl.base, 48, zi_xts_method_select, nullptr};
const ZI_PROV_CIPHER_DATA kAes256Xts = {&zi_cipher_op_xts_impl.base, 64, zi_xts_method_select, nullptr};
const ZI_PROV_CIPHER_DATA kAes128Gcm = {&zi_cipher_op_gcm_impl.base, kVariable, zi_gcm_method_select, nullptr};
// The three GCM records have equal contents, with a variable key length, so the AES size in the
// item's name is not expressed in the record. The CCM records just below do state 16, 24 and 32.
const ZI_PROV_CIPHER_DATA kAes192Gcm = {&zi_cipher_op_gcm_impl.base, kVariable, zi_gcm_method_select, nullptr};
const ZI_PROV_CIPHER_DATA kAes256Gcm = {&zi_cipher_op_gcm_impl.base, kVariable, zi_gcm_method_select, nullptr};
// CCM names one fixed method, where GCM and XTS go through a selector, so the processor has no
// influence on which CCM code is used.
const ZI_PROV_CIPHER_DATA kAes128Ccm = {&zi_cipher_op_ccm_impl.base, 16, zi_method_ccm_aes_tiny, nullptr};
const ZI_PROV_CIPHER_DATA kAes192Ccm = {&zi_cipher_op_ccm_impl.base, 24, zi_method_ccm_aes_tiny, nullptr};
const ZI_PROV_CIPHER_DATA kAes256Ccm = {&zi_cipher_op_ccm_impl.base, 32, zi_method_ccm_aes_tiny, nullptr};

// These follow the AES pattern: the accessor gives the mode, the number gives the key size in
// bytes, and the general cipher operation object drives them. The family has four modes here;
// there is no counter, stealing, XTS, GCM or CCM record for it.
const ZI_PROV_CIPHER_DATA kCam128Cbc = {&zi_cipher_op_impl.base, 16, zi_prov_cam_cbc_method, nullptr};
const ZI_PROV_CIPHER_DATA kCam128Ecb = {&zi_cipher_op_impl.base, 16, zi_prov_cam_ecb_method, nullptr};
const ZI_PROV_CIPHER_DATA kCam128Cfb = {&zi_cipher_op_impl.base, 16, zi_prov_cam_cfb128_method, nullptr};
const ZI_PROV_CIPHER_DATA kCam128Ofb = {&zi_cipher_op_impl.base, 16, zi_prov_cam_ofb128_method, nullptr};
const ZI_PROV_CIPHER_DATA kCam192Cbc = {&zi_cipher_op_impl.base, 24, zi_prov_cam_cbc_method, nullptr};
const ZI_PROV_CIPHER_DATA kCam192Ecb = {&zi_cipher_op_impl.base, 24, zi_prov_cam_ecb_method, nullptr};
const ZI_PROV_CIPHER_DATA kCam192Cfb = {&zi_cipher_op_impl.base, 24, zi_prov_cam_cfb128_method, nullptr};
const ZI_PROV_CIPHER_DATA kCam192Ofb = {&zi_cipher_op_impl.base, 24, zi_prov_cam_ofb128_method, nullptr};
const ZI_PROV_CIPHER_DATA kCam256Cbc = {&zi_cipher_op_impl.base, 32, zi_prov_cam_cbc_method, nullptr};
const ZI_PROV_CIPHER_DATA kCam256Ecb = {&zi_cipher_op_impl.base, 32, zi_prov_cam_ecb_method, nullptr};
const ZI_PROV_CIPHER_DATA kCam256Cfb = {&zi_cipher_op_impl.base, 32, zi_prov_cam_cfb128_method, nullptr};
const ZI_PROV_CIPHER_DATA kCam256Ofb = {&zi_cipher_op_impl.base, 32, zi_prov_cam_ofb128_method, nullptr};

// Fixes the flags and getter that go with a cipher record. Unlike algorithmItem it takes a typed
// pointer, so handing it a digest or key-derivation record fails to compile. It cannot notice a
// record of the wrong cipher, because ZI_PROV_CIPHER_DATA holds no algorithm id to compare with.
constexpr Z_RES_ITEM cipherItem(std::int32_t id, const ZI_PROV_CIPHER_DATA* data) {
    return algorithmItem(id, ZI_PROV_CIPHER_FLAGS, zi_prov_get_cipher, data);
}

// Id and record are matched by hand in these rows. Swapping two of them, say giving Z_ALG_DES_EDE
// the 24-byte record, would compile and quietly change the key length of the algorithm. Defining a
// row does not publish it either: it is offered once its address stands in kItems.
const Z_RES_ITEM kDesCbcItem = cipherItem(Z_ALG_DES_CBC, &kDesCbc);
const Z_RES_ITEM kDesOfbItem = cipherItem(Z_ALG_DES_OFB, &kDesOfb);
const Z_RES_ITEM kDesCfbItem = cipherItem(Z_ALG_DES_CFB64, &kDesCfb);
const Z_RES_ITEM kDesEcbItem = cipherItem(Z_ALG_DES_ECB, &kDesEcb);
const Z_RES_ITEM kDesEdeItem = cipherItem(Z_ALG_DES_EDE, &kDesEde);
const Z_RES_ITEM kDesEde3Item = cipherItem(Z_ALG_DES_EDE3, &kDesEde3);
const Z_RES_ITEM kDesEdeCbcItem = cipherItem(Z_ALG_DES_EDE_CBC, &kDesEdeCbc);
const Z_RES_ITEM kDesEde3CbcItem = cipherItem(Z_ALG_DES_EDE3_CBC, &kDesEde3Cbc);
const Z_RES_ITEM kDesEdeCfbItem = cipherItem(Z_ALG_DES_EDE_CFB64, &kDesEdeCfb);
const Z_RES_ITEM kDesEde3CfbItem = cipherItem(Z_ALG_DES_EDE3_CFB64, &kDesEde3Cfb);
const Z_RES_ITEM kDesEdeOfbItem = cipherItem(Z_ALG_DES_EDE_OFB64, &kDesEdeOfb);
const Z_RES_ITEM kDesEde3OfbItem = cipherItem(Z_ALG_DES_EDE3_OFB64, &kDesEde3Ofb);
// This row is listed twice in kItems, once among the RC2 ciphers and once near the end, so
// removing the algorithm means removing both entries.
const Z_RES_ITEM kRc2_40CbcItem = cipherItem(Z_ALG_RC2_40_CBC, &kRc2_40Cbc);
const Z_RES_ITEM kRc2CbcItem = cipherItem(Z_ALG_RC2_CBC, &kRc2Cbc);
const Z_RES_ITEM kRc2EcbItem = cipherItem(Z_ALG_RC2_ECB, &kRc2Ecb);
const Z_RES_ITEM kRc2CfbItem = cipherItem(Z_ALG_RC2_CFB, &kRc2Cfb);
const Z_RES_ITEM kRc2OfbItem = cipherItem(Z_ALG_RC2_OFB, &kRc2Ofb);
const Z_RES_ITEM kRc5CbcNoPadItem = cipherItem(Z_ALG_RC5_CBC_NO_PAD, &kRc5CbcNoPad);
const Z_RES_ITEM kRc5CbcItem = cipherItem(Z_ALG_RC5_CBC, &kRc5Cbc);
const Z_RES_ITEM kRc5EcbItem = cipherItem(Z_ALG_RC5_ECB, &kRc5Ecb);
const Z_RES_ITEM kRc5CfbItem = cipherItem(Z_ALG_RC5_CFB, &kRc5Cfb);
const Z_RES_ITEM kRc5OfbItem = cipherItem(Z_ALG_RC5_OFB, &kRc5Ofb);
const Z_RES_ITEM kRc5CtsItem = cipherItem(Z_ALG_RC5_CTS, &kRc5Cts);
// Although the id says 128, the record behind it expects 32 bytes, since the id counts the
// strength of one AES key and the record counts both keys.
const Z_RES_ITEM kAes128XtsItem = cipherItem(Z_ALG_AES_128_XTS, &kAes128Xts);
const Z_RES_ITEM kAes192XtsItem = cipherItem(Z_ALG_AES_192_XTS, &kAes192Xts);
const Z_RES_ITEM kAes256XtsItem = cipherItem(Z_ALG_AES_256_XTS, &kAes256Xts);
const Z_RES_ITEM kAes128GcmItem = cipherItem(Z_ALG_AES_128_GCM, &kAes128Gcm);
const Z_RES_ITEM kAes192GcmItem = cipherItem(Z_ALG_AES_192_GCM, &kAes192Gcm);
const Z_RES_ITEM kAes256GcmItem = cipherItem(Z_ALG_AES_256_GCM, &kAes256Gcm);
const Z_RES_ITEM kAes128CcmItem = cipherItem(Z_ALG_AES_128_CCM, &kAes128Ccm);
const Z_RES_ITEM kAes192CcmItem = cipherItem(Z_ALG_AES_192_CCM, &kAes192Ccm);
const Z_RES_ITEM kAes256CcmItem = cipherItem(Z_ALG_AES_256_CCM, &kAes256Ccm);
const Z_RES_ITEM kCam128CbcItem = cipherItem(Z_ALG_CAM_128_CBC, &kCam128Cbc);
const Z_RES_ITEM kCam128EcbItem = cipherItem(Z_ALG_CAM_128_ECB, &kCam128Ecb);
const Z_RES_ITEM kCam128CfbItem = cipherItem(Z_ALG_CAM_128_CFB, &kCam128Cfb);
const Z_RES_ITEM kCam128OfbItem = cipherItem(Z_ALG_CAM_128_OFB, &kCam128Ofb);
const Z_RES_ITEM kCam192CbcItem = cipherItem(Z_ALG_CAM_192_CBC, &kCam192Cbc);
const Z_RES_ITEM kCam192EcbItem = cipherItem(Z_ALG_CAM_192_ECB, &kCam192Ecb);
const Z_RES_ITEM kCam192CfbItem = cipherItem(Z_ALG_CAM_192_CFB, &kCam192Cfb);
const Z_RES_ITEM kCam192OfbItem = cipherItem(Z_ALG_CAM_192_OFB, &kCam192Ofb);
const Z_RES_ITEM kCam256CbcItem = cipherItem(Z_ALG_CAM_256_CBC, &kCam256Cbc);
const Z_RES_ITEM kCam256EcbItem = cipherItem(Z_ALG_CAM_256_ECB, &kCam256Ecb);
const Z_RES_ITEM kCam256CfbItem = cipherItem(Z_ALG_CAM_256_CFB, &kCam256Cfb);
const Z_RES_ITEM kCam256OfbItem = cipherItem(Z_ALG_CAM_256_OFB, &kCam256Ofb);

// From here on the cipher rows spell out the flags and getter themselves. The result is the same
// as from cipherItem, but the data argument is no longer type-checked, so take care that it stays
// a ZI_PROV_CIPHER_DATA.
const Z_RES_ITEM kCipherNullItem =
    algorithmItem(Z_ALG_CIPHER_NULL, ZI_PROV_CIPHER_FLAGS, zi_prov_get_cipher, &kCipherNull);
const Z_RES_ITEM kRc4Item = algorithmItem(Z_ALG_RC4, ZI_PROV_CIPHER_FLAGS, zi_prov_get_cipher, &kRc4);
// Unlike the 40-bit RC2 row, this one has a single place in the table: the very last before the
// terminator.
const Z_RES_ITEM kRc4_40Item = algorithmItem(Z_ALG_RC4_40, ZI_PROV_CIPHER_FLAGS, zi_prov_get_cipher, &kRc4_40);
const Z_RES_ITEM kAes128CtsItem =
    algorithmItem(Z_ALG_AES_128_CTS, ZI_PROV_CIPHER_FLAGS, zi_prov_get_cipher, &kAes128Cts);
const Z_RES_ITEM kAes192CtsItem =
    algorithmItem(Z_ALG_AES_192_CTS, ZI_PROV_CIPHER_FLAGS, zi_prov_get_cipher, &kAes192Cts);
const Z_RES_ITEM kAes256CtsItem =
    algorithmItem(Z_ALG_AES_256_CTS, ZI_PROV_CIPHER_FLAGS, zi_prov_get_cipher, &kAes256Cts);
const Z_RES_ITEM kAes128CbcItem =
    algorithmItem(Z_ALG_AES_128_CBC, ZI_PROV_CIPHER_FLAGS, zi_prov_get_cipher, &kAes128Cbc);
const Z_RES_ITEM kAes128EcbItem =
    algorithmItem(Z_ALG_AES_128_ECB, ZI_PROV_CIPHER_FLAGS, zi_prov_get_cipher, &kAes128Ecb);
const Z_RES_ITEM kAes128CfbItem =
    algorithmItem(Z_ALG_AES_128_CFB, ZI_PROV_CIPHER_FLAGS, zi_prov_get_cipher, &kAes128Cfb);
const Z_RES_ITEM kAes128OfbItem =
    algorithmItem(Z_ALG_AES_128_OFB, ZI_PROV_CIPHER_FLAGS, zi_prov_get_cipher, &kAes128Ofb);
const Z_RES_ITEM kAes128CtrItem =
    algorithmItem(Z_ALG_AES_128_CTR, ZI_PROV_CIPHER_FLAGS, zi_prov_get_cipher, &kAes128Ctr);
const Z_RES_ITEM kAes192CbcItem =
    algorithmItem(Z_ALG_AES_192_CBC, ZI_PROV_CIPHER_FLAGS, zi_prov_get_cipher, &kAes192Cbc);
const Z_RES_ITEM kAes192EcbItem =
    algorithmItem(Z_ALG_AES_192_ECB, ZI_PROV_CIPHER_FLAGS, zi_prov_get_cipher, &kAes192Ecb);
const Z_RES_ITEM kAes192CfbItem =
    algorithmItem(Z_ALG_AES_192_CFB, ZI_PROV_CIPHER_FLAGS, zi_prov_get_cipher, &kAes192Cfb);
const Z_RES_ITEM kAes192OfbItem =
    algorithmItem(Z_ALG_AES_192_OFB, ZI_PROV_CIPHER_FLAGS, zi_prov_get_cipher, &kAes192Ofb);
const Z_RES_ITEM kAes192CtrItem =
    algorithmItem(Z_ALG_AES_192_CTR, ZI_PROV_CIPHER_FLAGS, zi_prov_get_cipher, &kAes192Ctr);
const Z_RES_ITEM kAes256CbcItem =
    algorithmItem(Z_ALG_AES_256_CBC, ZI_PROV_CIPHER_FLAGS, zi_prov_get_cipher, &kAes256Cbc);
const Z_RES_ITEM kAes256EcbItem =
    algorithmItem(Z_ALG_AES_256_ECB, ZI_PROV_CIPHER_FLAGS, zi_prov_get_cipher, &kAes256Ecb);
const Z_RES_ITEM kAes256CfbItem =
    algorithmItem(Z_ALG_AES_256_CFB, ZI_PROV_CIPHER_FLAGS, zi_prov_get_cipher, &kAes256Cfb);
const Z_RES_ITEM kAes256OfbItem =
    algorithmItem(Z_ALG_AES_256_OFB, ZI_PROV_CIPHER_FLAGS, zi_prov_get_cipher, &kAes256Ofb);
const Z_RES_ITEM kAes256CtrItem =
    algorithmItem(Z_ALG_AES_256_CTR, ZI_PROV_CIPHER_FLAGS, zi_prov_get_cipher, &kAes256Ctr);

// ---- digests ----------------------------------------------------------------------------------

constexpr ZI_PROV_DIGEST_ITEM digestData(std::int32_t id, ZI_DIGEST_METHOD_FN method) {
    // The record repeats the resource type and algorithm id next to the method accessor. The id is
    // thus written twice for each digest, here and in its row, and the two must agree.
    return {&zi_digest_op_impl.base, {method, nullptr, ZI_RES_CR_IMPL, id}};
}

const ZI_PROV_DIGEST_ITEM kDigestNull = digestData(Z_ALG_DIGEST_NULL, zi_method_digest_null);
// The HMAC-SHA1 record further down names this same method directly rather than through the digest
// row. Choosing another SHA-1 implementation here leaves HMAC on the old one until that record is
// changed as well.
const ZI_PROV_DIGEST_ITEM kSha1 = digestData(Z_ALG_SHA1, zi_method_sha1_c_small32);
const ZI_PROV_DIGEST_ITEM kSha224 = digestData(Z_ALG_SHA224, zi_method_sha224_c_small);
const ZI_PROV_DIGEST_ITEM kSha256 = digestData(Z_ALG_SHA256, zi_method_sha256_c_small);
const ZI_PROV_DIGEST_ITEM kSha384 = digestData(Z_ALG_SHA384, zi_method_sha384_c_small);
const ZI_PROV_DIGEST_ITEM kSha512 = digestData(Z_ALG_SHA512, zi_method_sha512_c_small);
const ZI_PROV_DIGEST_ITEM kMd2 = digestData(Z_ALG_MD2, zi_method_md2_c_small);
const ZI_PROV_DIGEST_ITEM kMd4 = digestData(Z_ALG_MD4, zi_method_md4_c_small);
const ZI_PROV_DIGEST_ITEM kMd5 = digestData(Z_ALG_MD5, zi_method_md5_c_small);

// The null digest is left out of the lookups that ask for the common bit.
const Z_RES_ITEM kDigestNullItem = algorithmItem(Z_ALG_DIGEST_NULL, 0, zi_prov_get_digest, &kDigestNull);
// The unique-value generator finds its digest by asking for SHA-1, SHA-256 and SHA-512 in turn
// with ZI_PROV_DEFAULT_SET, so these rows need that flag. It takes the first whose length plus 8
// lead bytes covers the request: up to 28 bytes fit SHA-1 (20 + 8), 29 to 40 need SHA-256 (32 +
// 8), and 41 to 64 need SHA-512. Without the longer digests, the longer requests end in
// Z_ERR_NOT_AVAILABLE.
const Z_RES_ITEM kSha1Item = algorithmItem(Z_ALG_SHA1, ZI_PROV_DEFAULT_SET, zi_prov_get_digest, &kSha1);
const Z_RES_ITEM kSha224Item = algorithmItem(Z_ALG_SHA224, ZI_PROV_DEFAULT_SET, zi_prov_get_digest, &kSha224);
const Z_RES_ITEM kSha256Item = algorithmItem(Z_ALG_SHA256, ZI_PROV_DEFAULT_SET, zi_prov_get_digest, &kSha256);
const Z_RES_ITEM kSha384Item = algorithmItem(Z_ALG_SHA384, ZI_PROV_DEFAULT_SET, zi_prov_get_digest, &kSha384);
const Z_RES_ITEM kSha512Item = algorithmItem(Z_ALG_SHA512, ZI_PROV_DEFAULT_SET, zi_prov_get_digest, &kSha512);
const Z_RES_ITEM kMd2Item = algorithmItem(Z_ALG_MD2, ZI_PROV_DEFAULT_SET, zi_prov_get_digest, &kMd2);
const Z_RES_ITEM kMd4Item = algorithmItem(Z_ALG_MD4, ZI_PROV_DEFAULT_SET, zi_prov_get_digest, &kMd4);
const Z_RES_ITEM kMd5Item = algorithmItem(Z_ALG_MD5, ZI_PROV_DEFAULT_SET, zi_prov_get_digest, &kMd5);

// ---- password-based ciphers --------------------------------------------------------------------

// PBES1: {key derivation, inner cipher, RC2 effective bits}; PBES2 chooses both by setting.
const ZI_PROV_PBE_DATA kPbeMd2Des = {Z_ALG_PBKDF1_MD2, Z_ALG_DES_CBC, 0};
// The last field holds 64 effective bits for RC2 and 0 in the DES records, where an effective key
// size has no meaning. The first two fields are algorithm ids, not pointers, so the derivation and
// the cipher are named here but not tied to particular rows at compile time.
const ZI_PROV_PBE_DATA kPbeMd2Rc2 = {Z_ALG_PBKDF1_MD2, Z_ALG_RC2_CBC, 64};
const ZI_PROV_PBE_DATA kPbeMd5Des = {Z_ALG_PBKDF1_MD5, Z_ALG_DES_CBC, 0};
const ZI_PROV_PBE_DATA kPbeMd5Rc2 = {Z_ALG_PBKDF1_MD5, Z_ALG_RC2_CBC, 64};
const ZI_PROV_PBE_DATA kPbeSha1Des = {Z_ALG_PBKDF1_SHA1, Z_ALG_DES_CBC, 0};
const ZI_PROV_PBE_DATA kPbeSha1Rc2 = {Z_ALG_PBKDF1_SHA1, Z_ALG_RC2_CBC, 64};

// Stores the address of its argument, so it must be given a namespace-scope record. A temporary
// would also bind to the const reference and would leave the row pointing at a dead object.
constexpr ZI_PROV_ITEM_DATA pbes1(const ZI_PROV_PBE_DATA& data) { return {&zi_pbes1_op_impl.base, &data}; }

const ZI_PROV_ITEM_DATA kPbeMd2DesData = pbes1(kPbeMd2Des);
const ZI_PROV_ITEM_DATA kPbeMd2Rc2Data = pbes1(kPbeMd2Rc2);
const ZI_PROV_ITEM_DATA kPbeMd5DesData = pbes1(kPbeMd5Des);
const ZI_PROV_ITEM_DATA kPbeMd5Rc2Data = pbes1(kPbeMd5Rc2);
const ZI_PROV_ITEM_DATA kPbeSha1DesData = pbes1(kPbeSha1Des);
const ZI_PROV_ITEM_DATA kPbeSha1Rc2Data = pbes1(kPbeSha1Rc2);
// There is no fixed derivation and cipher pair to carry, hence the null second element. Code
// shared with the PBES1 rows must not expect a ZI_PROV_PBE_DATA here.
const ZI_PROV_ITEM_DATA kPbes2Data = {&zi_pbes2_op_impl.base, nullptr};

const Z_RES_ITEM kPbeMd2DesItem = algorithmItem(Z_ALG_PBE_MD2_DES, ZI_PROV_PBE_FLAGS, zi_prov_get_pbes1, &kPbeMd2DesData);
const Z_RES_ITEM kPbeMd2Rc2Item = algorithmItem(Z_ALG_PBE_MD2_RC2_64, ZI_PROV_PBE_FLAGS, zi_prov_get_pbes1, &kPbeMd2Rc2Data);
const Z_RES_ITEM kPbeMd5DesItem = algorithmItem(Z_ALG_PBE_MD5_DES, ZI_PROV_PBE_FLAGS, zi_prov_get_pbes1, &kPbeMd5DesData);
const Z_RES_ITEM kPbeMd5Rc2Item = algorithmItem(Z_ALG_PBE_MD5_RC2_64, ZI_PROV_PBE_FLAGS, zi_prov_get_pbes1, &kPbeMd5Rc2Data);
const Z_RES_ITEM kPbeSha1DesItem = algorithmItem(Z_ALG_PBE_SHA1_DES, ZI_PROV_PBE_FLAGS, zi_prov_get_pbes1, &kPbeSha1DesData);
const Z_RES_ITEM kPbeSha1Rc2Item = algorithmItem(Z_ALG_PBE_SHA1_RC2_64, ZI_PROV_PBE_FLAGS, zi_prov_get_pbes1, &kPbeSha1Rc2Data);
// PBES2 has its own getter besides its own operation object; its flags are those of the PBES1
// rows.
const Z_RES_ITEM kPbes2Item = algorithmItem(Z_ALG_PBES2, ZI_PROV_PBE_FLAGS, zi_prov_get_pbes2, &kPbes2Data);

// ---- HMAC -------------------------------------------------------------------------------------

constexpr ZI_PROV_HMAC_ITEM hmacData(ZI_DIGEST_METHOD_FN digest) {
    // The record pairs the one HMAC method with a digest method accessor. The digest is bound by
    // function rather than by algorithm id, so an HMAC item does not depend on the matching digest
    // row being in the table.
    return {&zi_hmac_op_impl.base, {zi_method_hmac, digest, nullptr}};
}

// Each accessor here is the one used by the digest record of the same name. Keep the pairs in step
// when an implementation changes; nothing checks that they agree.
const ZI_PROV_HMAC_ITEM kHmacSha1 = hmacData(zi_method_sha1_c_small32);
const ZI_PROV_HMAC_ITEM kHmacSha224 = hmacData(zi_method_sha224_c_small);
const ZI_PROV_HMAC_ITEM kHmacSha256 = hmacData(zi_method_sha256_c_small);
const ZI_PROV_HMAC_ITEM kHmacSha384 = hmacData(zi_method_sha384_c_small);
const ZI_PROV_HMAC_ITEM kHmacSha512 = hmacData(zi_method_sha512_c_small);
const ZI_PROV_HMAC_ITEM kHmacMd5 = hmacData(zi_method_md5_c_small);

// The row's id and its record are again joined by hand, and the HMAC record has no id of its own
// to reveal a mismatch.
const Z_RES_ITEM kHmacSha1Item = algorithmItem(Z_ALG_HMAC_SHA1, ZI_PROV_HMAC_FLAGS, zi_prov_get_hmac, &kHmacSha1);
const Z_RES_ITEM kHmacSha224Item = algorithmItem(Z_ALG_HMAC_SHA224, ZI_PROV_HMAC_FLAGS, zi_prov_get_hmac, &kHmacSha224);
const Z_RES_ITEM kHmacSha256Item = algorithmItem(Z_ALG_HMAC_SHA256, ZI_PROV_HMAC_FLAGS, zi_prov_get_hmac, &kHmacSha256);
const Z_RES_ITEM kHmacSha384Item = algorithmItem(Z_ALG_HMAC_SHA384, ZI_PROV_HMAC_FLAGS, zi_prov_get_hmac, &kHmacSha384);
const Z_RES_ITEM kHmacSha512Item = algorithmItem(Z_ALG_HMAC_SHA512, ZI_PROV_HMAC_FLAGS, zi_prov_get_hmac, &kHmacSha512);
const Z_RES_ITEM kHmacMd5Item = algorithmItem(Z_ALG_HMAC_MD5, ZI_PROV_HMAC_FLAGS, zi_prov_get_hmac, &kHmacMd5);

// ---- key derivation ---------------------------------------------------------------------------

// {algorithm, digest or HMAC algorithm, type, maximum key length in bytes}
const ZI_PROV_KDF_DATA kPbkdf1Md2 = {Z_ALG_PBKDF1_MD2, Z_ALG_MD2, ZI_KDF_TYPE_PBKDF1, 16};
// PBKDF1 returns the leading bytes of a single digest, so its limit is the digest's length: 16 for
// MD2 and MD5, 20 for SHA-1. PBES1 takes 16 bytes from it, 8 for the key and 8 for the
// initialisation vector, so the 16-byte digests are just long enough.
const ZI_PROV_KDF_DATA kPbkdf1Md5 = {Z_ALG_PBKDF1_MD5, Z_ALG_MD5, ZI_KDF_TYPE_PBKDF1, 16};
const ZI_PROV_KDF_DATA kPbkdf1Sha1 = {Z_ALG_PBKDF1_SHA1, Z_ALG_SHA1, ZI_KDF_TYPE_PBKDF1, 20};
// For PBKDF2 the second field is an HMAC algorithm id, not a digest id as in the PBKDF1 records.
// Output is built block by block, so the digest length sets no limit and the field holds the
// largest 32-bit value.
const ZI_PROV_KDF_DATA kPbkdf2Sha1 = {Z_ALG_PBKDF2_HMAC_SHA1, Z_ALG_HMAC_SHA1, ZI_KDF_TYPE_PBKDF2, UINT32_MAX};
const ZI_PROV_KDF_DATA kPbkdf2Sha224 = {Z_ALG_PBKDF2_HMAC_SHA224, Z_ALG_HMAC_SHA224, ZI_KDF_TYPE_PBKDF2, UINT32_MAX};
const ZI_PROV_KDF_DATA kPbkdf2Sha256 = {Z_ALG_PBKDF2_HMAC_SHA256, Z_ALG_HMAC_SHA256, ZI_KDF_TYPE_PBKDF2, UINT32_MAX};
const ZI_PROV_KDF_DATA kPbkdf2Sha384 = {Z_ALG_PBKDF2_HMAC_SHA384, Z_ALG_HMAC_SHA384, ZI_KDF_TYPE_PBKDF2, UINT32_MAX};
const ZI_PROV_KDF_DATA kPbkdf2Sha512 = {Z_ALG_PBKDF2_HMAC_SHA512, Z_ALG_HMAC_SHA512, ZI_KDF_TYPE_PBKDF2, UINT32_MAX};
// The X9.63 records name a plain digest, like PBKDF1, but have 0 in the maximum length field
// instead of a byte count. They are attached to a different object from the PBKDF records, so do
// not carry a limit over from one family to the other.
const ZI_PROV_KDF_DATA kX963Sha1 = {Z_ALG_KDF_X963_SHA1, Z_ALG_SHA1, ZI_KDF_TYPE_X963, 0};
const ZI_PROV_KDF_DATA kX963Sha256 = {Z_ALG_KDF_X963_SHA256, Z_ALG_SHA256, ZI_KDF_TYPE_X963, 0};
const ZI_PROV_KDF_DATA kX963Sha384 = {Z_ALG_KDF_X963_SHA384, Z_ALG_SHA384, ZI_KDF_TYPE_X963, 0};
const ZI_PROV_KDF_DATA kX963Sha512 = {Z_ALG_KDF_X963_SHA512, Z_ALG_SHA512, ZI_KDF_TYPE_X963, 0};
const ZI_PROV_KDF_DATA kX963Sha224 = {Z_ALG_KDF_X963_SHA224, Z_ALG_SHA224, ZI_KDF_TYPE_X963, 0};

// One object serves both PBKDF1 and PBKDF2; the type field of the record tells it which of the two
// to run. As with pbes1, the address of the argument is kept, so it must have static storage.
constexpr ZI_PROV_ITEM_DATA pbkdf(const ZI_PROV_KDF_DATA& data) { return {&zi_pbkdf_object.base, &data}; }
// Same shape as pbkdf with the X9.63 object. Both take the same record type, so the compiler
// accepts a PBKDF record here; the match between wrapper and type field is up to the writer.
constexpr ZI_PROV_ITEM_DATA x963(const ZI_PROV_KDF_DATA& data) { return {&zi_x963_kdf_object.base, &data}; }

const ZI_PROV_ITEM_DATA kPbkdf1Md2Data = pbkdf(kPbkdf1Md2);
const ZI_PROV_ITEM_DATA kPbkdf1Md5Data = pbkdf(kPbkdf1Md5);
const ZI_PROV_ITEM_DATA kPbkdf1Sha1Data = pbkdf(kPbkdf1Sha1);
const ZI_PROV_ITEM_DATA kPbkdf2Sha1Data = pbkdf(kPbkdf2Sha1);
const ZI_PROV_ITEM_DATA kPbkdf2Sha224Data = pbkdf(kPbkdf2Sha224);
const ZI_PROV_ITEM_DATA kPbkdf2Sha256Data = pbkdf(kPbkdf2Sha256);
const ZI_PROV_ITEM_DATA kPbkdf2Sha384Data = pbkdf(kPbkdf2Sha384);
const ZI_PROV_ITEM_DATA kPbkdf2Sha512Data = pbkdf(kPbkdf2Sha512);
const ZI_PROV_ITEM_DATA kX963Sha1Data = x963(kX963Sha1);
const ZI_PROV_ITEM_DATA kX963Sha256Data = x963(kX963Sha256);
const ZI_PROV_ITEM_DATA kX963Sha384Data = x963(kX963Sha384);
const ZI_PROV_ITEM_DATA kX963Sha512Data = x963(kX963Sha512);
const ZI_PROV_ITEM_DATA kX963Sha224Data = x963(kX963Sha224);

// The PBKDF rows have no flags, so a lookup that asks for the ZI_PROV_DEFAULT_SET bit passes them
// by, as it does the null digest. The PBES1 records refer to the three PBKDF1 ids, so dropping one
// of these rows also takes away the derivation that two of the password-based ciphers name.
const Z_RES_ITEM kPbkdf1Md2Item = algorithmItem(Z_ALG_PBKDF1_MD2, 0, zi_prov_get_kdf, &kPbkdf1Md2Data);
const Z_RES_ITEM kPbkdf1Md5Item = algorithmItem(Z_ALG_PBKDF1_MD5, 0, zi_prov_get_kdf, &kPbkdf1Md5Data);
const Z_RES_ITEM kPbkdf1Sha1Item = algorithmItem(Z_ALG_PBKDF1_SHA1, 0, zi_prov_get_kdf, &kPbkdf1Sha1Data);
const Z_RES_ITEM kPbkdf2Sha1Item = algorithmItem(Z_ALG_PBKDF2_HMAC_SHA1, 0, zi_prov_get_kdf, &kPbkdf2Sha1Data);
const Z_RES_ITEM kPbkdf2Sha224Item = algorithmItem(Z_ALG_PBKDF2_HMAC_SHA224, 0, zi_prov_get_kdf, &kPbkdf2Sha224Data);
const Z_RES_ITEM kPbkdf2Sha256Item = algorithmItem(Z_ALG_PBKDF2_HMAC_SHA256, 0, zi_prov_get_kdf, &kPbkdf2Sha256Data);
const Z_RES_ITEM kPbkdf2Sha384Item = algorithmItem(Z_ALG_PBKDF2_HMAC_SHA384, 0, zi_prov_get_kdf, &kPbkdf2Sha384Data);
const Z_RES_ITEM kPbkdf2Sha512Item = algorithmItem(Z_ALG_PBKDF2_HMAC_SHA512, 0, zi_prov_get_kdf, &kPbkdf2Sha512Data);
// In contrast to the PBKDF rows, the X9.63 ones carry the default-set flag, although both go
// through the same getter.
const Z_RES_ITEM kX963Sha1Item = algorithmItem(Z_ALG_KDF_X963_SHA1, ZI_PROV_DEFAULT_SET, zi_prov_get_kdf, &kX963Sha1Data);
const Z_RES_ITEM kX963Sha256Item = algorithmItem(Z_ALG_KDF_X963_SHA256, ZI_PROV_DEFAULT_SET, zi_prov_get_kdf, &kX963Sha256Data);
const Z_RES_ITEM kX963Sha384Item = algorithmItem(Z_ALG_KDF_X963_SHA384, ZI_PROV_DEFAULT_SET, zi_prov_get_kdf, &kX963Sha384Data);
const Z_RES_ITEM kX963Sha512Item = algorithmItem(Z_ALG_KDF_X963_SHA512, ZI_PROV_DEFAULT_SET, zi_prov_get_kdf, &kX963Sha512Data);
const Z_RES_ITEM kX963Sha224Item = algorithmItem(Z_ALG_KDF_X963_SHA224, ZI_PROV_DEFAULT_SET, zi_prov_get_kdf, &kX963Sha224Data);

// ---- the unique-value generator and the one-time-pad random ------------------------------------

// The unique-value item keeps the generator's shared state as its second element.
const ZI_PROV_ITEM_DATA kUniqueValue = {&zi_unique_value_record.base, &zi_unique_state};
// The key-derivation getter is reused because the record has the same two-part form: an
// implementation and a second element. zi_unique_value fetches that second element with
// Z_RES_ITEM_get_extra and advances the counter in it under its mutex. The state is therefore
// shared by everyone who uses this row, and a second copy of it would start a separate counter.
const Z_RES_ITEM kUniqueValueItem = algorithmItem(ZI_ALG_UNIQUE_VALUE, 0, zi_prov_get_kdf, &kUniqueValue);

// No second element is needed by this object, and the row below has no flags, so it has to be
// asked for without the default-set bit.
const ZI_PROV_ITEM_DATA kRandomOtp = {&zi_otp_random_object.base, nullptr};
const Z_RES_ITEM kRandomOtpItem = algorithmItem(Z_ALG_RANDOM_OTP, 0, zi_prov_get_random, &kRandomOtp);

// ---- random generators ------------------------------------------------------------------------

// RANDOM and FAST RANDOM carry their trial lists; the generators their digest and strength.
const ZI_PROV_ITEM_DATA kRandom = {&zi_random_preference_object.base, zi_random_preferences};
// Runs the same object as RANDOM; only the zero-terminated trial list differs. To change what FAST
// RANDOM tries first, edit that list and leave the record alone.
const ZI_PROV_ITEM_DATA kFastRandom = {&zi_random_preference_object.base, zi_fast_random_preferences};
// This record is used by two rows, RANDOM_FIPS186 and RANDOM_FIPS186_MODQ, so anything put in its
// second element would reach both.
const ZI_PROV_ITEM_DATA kRandomFips186 = {&zi_fips186_random_object.base, nullptr};
// The second element is a builder for the entropy sources, not a configuration record as for the
// generators. That is why the entropy rows below use a getter of their own.
const ZI_PROV_ITEM_DATA kRandomEntropy = {&zi_entropy_random_object.base, &zi_entropy_sources_builder};
// Same object as RANDOM_ENTROPY, but built over a single source. According to the object's
// contract the bytes come from the caller, who seeds them; each is handed out once, so the object
// must be seeded again before more are drawn.
const ZI_PROV_ITEM_DATA kFixedEntropy = {&zi_entropy_random_object.base, &zi_entropy_single_source_builder};

const ZI_RANDOM_DIGEST_CONFIG kMd5Digest = {Z_ALG_MD5};
// The hash-derivation generator starts from SHA-1; setting 44001 selects another digest by
// algorithm id.
const ZI_RANDOM_DIGEST_CONFIG kSha1Digest = {Z_ALG_SHA1};
const ZI_PROV_ITEM_DATA kRandomMd5 = {&zi_md5_random_object.base, &kMd5Digest};
const ZI_PROV_ITEM_DATA kRandomHashDf = {&zi_hashdf_random_object.base, &kSha1Digest};

// The second number is the strength in bits, not the digest length: SHA-1 gives 160-bit output but
// 128 here, and SHA-224 gives 192. From SHA-256 on it stays at 256, the highest strength level
// defined for these generators, so SHA-384 and SHA-512 do not raise it.
const ZI_RANDOM_HMAC_CONFIG kHmacDrbgSha1 = {Z_ALG_SHA1, 128};
const ZI_RANDOM_HMAC_CONFIG kHmacDrbgSha224 = {Z_ALG_SHA224, 192};
const ZI_RANDOM_HMAC_CONFIG kHmacDrbgSha256 = {Z_ALG_SHA256, 256};
const ZI_RANDOM_HMAC_CONFIG kHmacDrbgSha384 = {Z_ALG_SHA384, 256};
const ZI_RANDOM_HMAC_CONFIG kHmacDrbgSha512 = {Z_ALG_SHA512, 256};
const ZI_PROV_ITEM_DATA kRandomHmacSha1 = {&zi_hmac_random_object.base, &kHmacDrbgSha1};
const ZI_PROV_ITEM_DATA kRandomHmacSha224 = {&zi_hmac_random_object.base, &kHmacDrbgSha224};
const ZI_PROV_ITEM_DATA kRandomHmacSha256 = {&zi_hmac_random_object.base, &kHmacDrbgSha256};
const ZI_PROV_ITEM_DATA kRandomHmacSha384 = {&zi_hmac_random_object.base, &kHmacDrbgSha384};
const ZI_PROV_ITEM_DATA kRandomHmacSha512 = {&zi_hmac_random_object.base, &kHmacDrbgSha512};

// The Dual-EC generators: chosen only by their own identifiers (last in both preference lists).
const ZI_PROV_ITEM_DATA kRandomEc = {&zi_ec_random_object.base, nullptr};

// The random counterpart of cipherItem, except that the flags remain a parameter because some
// generators are kept out of the default set. It fixes zi_prov_get_random, so the entropy rows,
// which need another getter, are built with algorithmItem instead.
constexpr Z_RES_ITEM randomItem(std::int32_t id, std::uint64_t flags, const ZI_PROV_ITEM_DATA* data) {
    return algorithmItem(id, flags, zi_prov_get_random, data);
}

const Z_RES_ITEM kRandomItem = randomItem(Z_ALG_RANDOM, ZI_PROV_DEFAULT_SET, &kRandom);
const Z_RES_ITEM kFastRandomItem = randomItem(Z_ALG_FAST_RANDOM, ZI_PROV_DEFAULT_SET, &kFastRandom);
const Z_RES_ITEM kRandomFips186Item = randomItem(Z_ALG_RANDOM_FIPS186, ZI_PROV_DEFAULT_SET, &kRandomFips186);
// Shares its record with RANDOM_FIPS186 and differs in id and flags. With flags of 0 it is not met
// by lookups that ask for the default set.
const Z_RES_ITEM kRandomFips186ModQItem = randomItem(Z_ALG_RANDOM_FIPS186_MODQ, 0, &kRandomFips186);
// The getter has to be the entropy one, since the record's second element is a source builder.
// Passing this record to randomItem would compile, because the record type is the same, but would
// pair it with the wrong getter.
const Z_RES_ITEM kRandomEntropyItem =
    algorithmItem(Z_ALG_RANDOM_ENTROPY, ZI_PROV_DEFAULT_SET, zi_prov_get_entropy_random, &kRandomEntropy);
const Z_RES_ITEM kFixedEntropyItem =
    algorithmItem(ZI_ALG_FIXED_ENTROPY, ZI_PROV_DEFAULT_SET, zi_prov_get_entropy_random, &kFixedEntropy);
// Left without the default-set flag, while the hash-derivation generator next to it has it.
const Z_RES_ITEM kRandomMd5Item = randomItem(Z_ALG_RANDOM_MD5, 0, &kRandomMd5);
const Z_RES_ITEM kRandomHashDfItem = randomItem(Z_ALG_RANDOM_HASH_DF, ZI_PROV_DEFAULT_SET, &kRandomHashDf);
const Z_RES_ITEM kRandomHmacSha1Item = randomItem(Z_ALG_RANDOM_HMAC_SHA1, ZI_PROV_DEFAULT_SET, &kRandomHmacSha1);
const Z_RES_ITEM kRandomHmacSha224Item =
    randomItem(Z_ALG_RANDOM_HMAC_SHA224, ZI_PROV_DEFAULT_SET, &kRandomHmacSha224);
const Z_RES_ITEM kRandomHmacSha256Item =
    randomItem(Z_ALG_RANDOM_HMAC_SHA256, ZI_PROV_DEFAULT_SET, &kRandomHmacSha256);
const Z_RES_ITEM kRandomHmacSha384Item =
    randomItem(Z_ALG_RANDOM_HMAC_SHA384, ZI_PROV_DEFAULT_SET, &kRandomHmacSha384);
// This row carries the same default-set flag as the HMAC generators, so the flag does not hold it
// back. What keeps RANDOM and FAST RANDOM from choosing it early is its place at the end of their
// trial lists, and that order must be kept when the lists are edited.
const Z_RES_ITEM kRandomEcItem = randomItem(Z_ALG_RANDOM_EC, ZI_PROV_DEFAULT_SET, &kRandomEc);
const Z_RES_ITEM kRandomEcModQItem = randomItem(Z_ALG_RANDOM_EC_MODQ, ZI_PROV_DEFAULT_SET, &kRandomEc);
const Z_RES_ITEM kRandomHmacSha512Item =
    randomItem(Z_ALG_RANDOM_HMAC_SHA512, ZI_PROV_DEFAULT_SET, &kRandomHmacSha512);

// ---- key wrap ---------------------------------------------------------------------------------

// RFC 3394 over AES-ECB of the key-encryption key's size, with the 8-byte initial value.
const ZI_PROV_KEYWRAP_DATA kAes128Kw = {&zi_keywrap_op_impl.base, {16, 8, zi_keywrap_method, nullptr, Z_ALG_AES_128_ECB}};
// The first number is the length of the key-encryption key and must suit the ECB algorithm named
// last: 24 bytes go with AES-192. The cipher is given by id, so wrapping relies on that ECB item
// being available. The 8-byte initial value is also the growth of the output: a 16-byte key wraps
// to 24 bytes.
const ZI_PROV_KEYWRAP_DATA kAes192Kw = {&zi_keywrap_op_impl.base, {24, 8, zi_keywrap_method, nullptr, Z_ALG_AES_192_ECB}};
const ZI_PROV_KEYWRAP_DATA kAes256Kw = {&zi_keywrap_op_impl.base, {32, 8, zi_keywrap_method, nullptr, Z_ALG_AES_256_ECB}};

// The wrap rows use a flag set and a getter of their own; the record type is likewise particular
// to key wrap and cannot be read by the cipher getter.
const Z_RES_ITEM kAes128KwItem =
    algorithmItem(Z_ALG_AES_128_KW, ZI_PROV_KEYWRAP_FLAGS, zi_prov_get_keywrap, &kAes128Kw);
const Z_RES_ITEM kAes192KwItem =
    algorithmItem(Z_ALG_AES_192_KW, ZI_PROV_KEYWRAP_FLAGS, zi_prov_get_keywrap, &kAes192Kw);
const Z_RES_ITEM kAes256KwItem =
    algorithmItem(Z_ALG_AES_256_KW, ZI_PROV_KEYWRAP_FLAGS, zi_prov_get_keywrap, &kAes256Kw);

// ---- "PADDING RANDOM" -------------------------------------------------------------------------

// Its chooser answers every size with math library B's generic word method ("Word").
const ZI_PROV_PADDING_RANDOM_DATA kPaddingRandom = {zi_word_method_default_choose};
// The record consists of a chooser function and has no operation object in front, unlike the other
// records in this table, so it needs this separate getter.
const Z_RES_ITEM kPaddingRandomItem =
    algorithmItem(Z_ALG_PADDING_RANDOM, ZI_PROV_DEFAULT_SET, zi_prov_get_padding_random, &kPaddingRandom);

// ---- the list ---------------------------------------------------------------------------------

const Z_RES_ITEM* const kItems[] = {
    // kind 0
    &kUniqueValueItem,
    // kind 2, symmetric ciphers
    &kCipherNullItem,
    &kDesCbcItem,
    &kDesOfbItem,
    &kDesCfbItem,
    &kDesEcbItem,
    &kDesEdeItem,
    &kDesEde3Item,
    &kDesEdeCbcItem,
    &kDesEde3CbcItem,
    &kDesEdeCfbItem,
    &kDesEde3CfbItem,
    &kDesEdeOfbItem,
    &kDesEde3OfbItem,
    &kRc2_40CbcItem,
    &kRc2CbcItem,
    &kRc2EcbItem,
    &kRc2CfbItem,
    &kRc2OfbItem,
    &kRc4Item,
    &kRc5CbcNoPadItem,
    &kRc5CbcItem,
    &kRc5EcbItem,
    &kRc5CfbItem,
    &kRc5OfbItem,
    &kRc5CtsItem,
    &kAes128CtsItem,
    &kAes192CtsItem,
    &kAes256CtsItem,
    &kAes128XtsItem,
    &kAes192XtsItem,
    &kAes256XtsItem,
    &kAes128GcmItem,
    &kAes192GcmItem,
    &kAes256GcmItem,
    &kAes128CbcItem,
    &kAes128EcbItem,
    &kAes128CfbItem,
    &kAes128OfbItem,
    &kAes128CtrItem,
    &kAes128CcmItem,
    &kAes192CbcItem,
    &kAes192EcbItem,
    &kAes192CfbItem,
    &kAes192OfbItem,
    &kAes192CtrItem,
    &kAes192CcmItem,
    &kAes256CbcItem,
    &kAes256EcbItem,
    &kAes256CfbItem,
    &kAes256OfbItem,
    &kAes256CtrItem,
    &kAes256CcmItem,
    &kCam128CbcItem,
    &kCam128EcbItem,
    &kCam128CfbItem,
    &kCam128OfbItem,
    &kCam192CbcItem,
    &kCam192EcbItem,
    &kCam192CfbItem,
    &kCam192OfbItem,
    &kCam256CbcItem,
    &kCam256EcbItem,
    &kCam256CfbItem,
    &kCam256OfbItem,
    &kPbeMd2DesItem,
    &kPbeMd2Rc2Item,
    &kPbeMd5DesItem,
    &kPbeMd5Rc2Item,
    &kPbeSha1DesItem,
    &kPbeSha1Rc2Item,
    &kPbes2Item,
    // kind 3, digests
    &kDigestNullItem,
    &kSha1Item,
    &kSha224Item,
    &kSha256Item,
    &kSha384Item,
    &kSha512Item,
    &kMd2Item,
    &kMd4Item,
    &kMd5Item,
    // kind 4, random generators (the repeated items change nothing)
    &kRandomItem,
    &kFastRandomItem,
    &kRandomFips186Item,
    &kRandomEntropyItem,
    &kRandomFips186Item,
    &kRandomFips186ModQItem,
    &kRandomEntropyItem,
    &kFixedEntropyItem,
    &kRandomOtpItem,
    &kRandomMd5Item,
    &kRandomHashDfItem,
    &kRandomHmacSha1Item,
    &kRandomHmacSha224Item,
    &kRandomHmacSha256Item,
    &kRandomHmacSha384Item,
    &kRandomHmacSha512Item,
    &kRandomEcItem,
    &kRandomEcModQItem,
    &kRandomMd5Item,
    // kind 7, MACs
    &kHmacSha1Item,
    &kHmacSha224Item,
    &kHmacSha256Item,
    &kHmacSha384Item,
    &kHmacSha512Item,
    &kHmacMd5Item,
    // kind 10, key derivation
    &kPbkdf1Sha1Item,
    &kPbkdf1Md2Item,
    &kPbkdf1Md5Item,
    &kPbkdf2Sha1Item,
    &kPbkdf2Sha224Item,
    &kPbkdf2Sha256Item,
    &kPbkdf2Sha384Item,
    &kPbkdf2Sha512Item,
    &kX963Sha1Item,
    &kX963Sha256Item,
    &kX963Sha384Item,
    &kX963Sha512Item,
    &kX963Sha224Item,
    // kind 11, key wrap
    &kAes128KwItem,
    &kAes192KwItem,
    &kAes256KwItem,
    // no kind
    &kPaddingRandomItem,
    // entropy sources (type 602), twice
    &zi_prov_entropy_item_list[0], &zi_prov_entropy_item_list[1], &zi_prov_entropy_item_list[2],
    &zi_prov_entropy_item_list[3], &zi_prov_entropy_item_list[4], &zi_prov_entropy_item_list[5],
    &zi_prov_entropy_item_list[6], &zi_prov_entropy_item_list[7], &zi_prov_entropy_item_list[8],
    &zi_prov_entropy_item_list[9], &zi_prov_entropy_item_list[0], &zi_prov_entropy_item_list[1],
    &zi_prov_entropy_item_list[2], &zi_prov_entropy_item_list[3], &zi_prov_entropy_item_list[4],
    &zi_prov_entropy_item_list[5], &zi_prov_entropy_item_list[6], &zi_prov_entropy_item_list[7],
    &zi_prov_entropy_item_list[8], &zi_prov_entropy_item_list[9],
    // the 40-bit RC2 and RC4 stand at the end of the list, RC2's a second time
    &kRc2_40CbcItem,
    &kRc4_40Item,
    nullptr,
};

}  // namespace

// The extra one is the closing null. The table has 145 entries, so its size is 146 and the
// constant has to be 145. Repeated entries count each time they appear. Adding or removing a line
// in kItems without adjusting the constant stops the build here; the public-key items, which are
// joined in at run time, are not part of the count.
static_assert(std::size(kItems) == ZI_PROV_TABLE_ITEM_COUNT + 1, "ZI_PROV_TABLE_ITEM_COUNT counts the table's items");

// Returns the provider's whole item list, ended by a null pointer. The list is put together on the
// first call and reused afterwards; initialisation of a function-local static is guarded by the
// language, so threads that arrive together get one finished list. The rows themselves are not
// copied, only their addresses.
Z_RES_LIST zi_prov_items() {
    static const std::vector<const Z_RES_ITEM*> kList = [] {
        // The RSA run, then the DSA and DH run, follow the kind-0 item, where the public-key
        // kinds begin; the table's other items keep their order, the 40-bit RC4 last.
        std::vector<const Z_RES_ITEM*> list(std::begin(kItems), std::begin(kItems) + 1);
        // Each joined run ends in its own null, and the loop stops before copying it. A null
        // carried into the middle would look like the end of the list and hide everything behind
        // it.
        for (const Z_RES_ITEM* const* rsa = zi_prov_rsa_items(); *rsa != nullptr; ++rsa) list.push_back(*rsa);
        for (const Z_RES_ITEM* const* dl = zi_prov_dl_items(); *dl != nullptr; ++dl) list.push_back(*dl);
        // The elliptic-curve items come after DSA and DH and ahead of the symmetric ciphers, so
        // all public-key items sit between the unique-value item and the rest of the table.
        for (const Z_RES_ITEM* const* ec = zi_prov_ec_items(); *ec != nullptr; ++ec) list.push_back(*ec);
        // The curve tables are reached by index rather than through a list; the first index that
        // yields null ends the run. Indexes therefore have to be contiguous from 0, as a gap would
        // cut off the later tables.
        for (int i = 0; zi_prov_ec_curve_table_item(i) != nullptr; ++i) list.push_back(zi_prov_ec_curve_table_item(i));
        // Starts at 1 because the kind-0 item is already at the front; starting at 0 would list it
        // twice. The range runs to the real end of the array, so the closing null is copied too,
        // and it is what terminates the combined list. Nothing may be appended after this step.
        list.insert(list.end(), std::begin(kItems) + 1, std::end(kItems));
        return list;
    }();
    // The vector is const and static, so its storage does not move and the pointer stays good
    // until the program's static objects are destroyed. The caller must not free it.
    return kList.data();
}
