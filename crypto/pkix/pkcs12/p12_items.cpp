// The PKCS #12 layer's resource items, in list order.

#include "p12_items.h"

#include "p12_codec.h"
#include "p12_store.h"

Z_RES_LIST zi_pkcs12_items() {
    static const Z_RES_ITEM* const kItems[] = {zi_p12_codec_item(), zi_p12_store_item(), nullptr};
    return kItems;
}
