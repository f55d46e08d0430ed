#include "keys/keys_items.h"

#include "keys/pkey_rsa_codec.h"
#include "keys/pkey_std.h"

Z_RES_LIST zi_keys_items() {
    static const Z_RES_ITEM* const kList[] = {zi_skey_module_item(),     zi_pkey_ctx_module_item(),
                                              zi_pkey_search_module_item(), zi_pkey_std_module_item(),
                                              zi_pkey_rsa_codec_item(0), zi_pkey_rsa_codec_item(1),
                                              zi_pkey_rsa_codec_item(2), zi_pkey_rsa_codec_item(3),
                                              zi_pkey_rsa_codec_item(4), zi_pkey_rsa_codec_item(5),
                                              nullptr};
    return kList;
}
