// "cms bio": the stream a caller puts in front of its data stream. On the first read or write
// (or finish) it builds the filter chain the message needs, a ContentInfo filter by default or
// the content type's own filter after command 161 with 0, and puts it between itself and the
// stream below; it keeps the chain until it goes.

#include "cms_stream_internal.h"

#include "asn1/node_tree.h"
#include "pkix/cms/cms.h"
#include "cms_stream_enveloped.h"
#include "cms_stream_signed.h"
#include "z_cert.h"
#include "z_err.h"
#include "z_pkey.h"

#include <new>

namespace zi_cms_stream {
namespace {

struct Top : Filter {
    bool contentInfo = true;
    bool bufferPending = false;  // command 117 came before the chain was built
    std::int64_t bufferSize = 0;
    // Declared in the order they are made, so each goes before what it uses: the chain before
    // the tree its coders fill and the records it was handed.
    ZEL::UniquePtr<Z_NODE_TREE> ownTree;
    ZEL::UniquePtr<ZI_CMS_STREAM_VERIFY_RECORD> signedRecord;  // made by the first of 144, 145 and 163
    ZEL::UniquePtr<ZiCmsEnvelopedTop> enveloped;
    ZEL::UniquePtr<Z_BIO> head;
    // The content object is the caller's, with the one reference the set-up added.
    ~Top() override {
        head.reset();
        static_cast<void>(Z_CMS_free(content));
    }
};

Top* topOf(Z_BIO* stream) { return static_cast<Top*>(filterOf(stream)); }

std::uint32_t contentTypeOf(void* content) {
    std::int32_t kind = 0;
    if (content == nullptr || Z_CMS_get_info(content, 1006, &kind) != 0) return 0;
    return static_cast<std::uint32_t>(kind) & ZI_CMS_TYPE_MASK;
}

std::int64_t setUp(Z_BIO* stream, const ZI_BIO_FILTER_INIT* setup) {
    if (stream->methodData != nullptr || setup == nullptr || setup->data == nullptr) return 0;
    if (zi_cms_item_ctrl(setup->data, ZI_CMS_CTRL_REFERENCE, 0, nullptr) != 0) return 0;
    auto* f = new (std::nothrow) Top;
    if (f == nullptr) {
        static_cast<void>(Z_CMS_free(setup->data));
        return 0;
    }
    f->lib = setup->lib;
    f->flagWord = setup->value;
    f->content = setup->data;
    f->names = ZiCmsStateSet::Top;
    f->ownTree.reset(zi_node_tree_new(stream->mem));
    f->tree = f->ownTree.get();
    if (f->tree == nullptr) {
        delete f;
        return 0;
    }
    stream->methodData = f;
    stream->num = ZI_CMS_STREAM_INIT;
    stream->init = 1;
    return 1;
}

// Builds the chain and puts it below the stream. 1, or -1 with the stream left in INIT. The filter
// comes from the resource list: the ContentInfo filter, or after 161 with 0 the filter of the
// content type, which must take the bare form (answer 161 with 1).
int build(Z_BIO* stream, Top* f, bool reading) {
    std::uint32_t itemFlags = 0;
    if (f->contentInfo) {
        itemFlags = reading ? ZI_CMS_STREAM_CONTENT_INFO_READING : ZI_CMS_STREAM_CONTENT_INFO_WRITING;
    } else {
        // Without a type the flags would select any filter of the direction.
        const std::uint32_t type = contentTypeOf(f->content);
        if (type == 0) return -1;
        itemFlags = (reading ? ZI_CMS_STREAM_READING : ZI_CMS_STREAM_WRITING) | type;
    }
    Z_BIO* head = newFilterFromItem(stream, f, itemFlags);
    if (head == nullptr) return -1;
    if (!f->contentInfo && Z_BIO_ctrl(head, ZI_CMS_STREAM_CTRL_CONTENT_INFO, 0, nullptr) != 1) {
        static_cast<void>(Z_BIO_free(head));
        return -1;
    }
    if (reading &&
        ((f->signedRecord != nullptr && Z_BIO_ctrl(head, ZI_CMS_STREAM_CTRL_VERIFY_RECORD, 0, f->signedRecord.get()) != 1) ||
         zi_cms_stream_enveloped_top_hand_over(f->enveloped.get(), head) != 1)) {
        static_cast<void>(Z_BIO_free(head));
        return -1;
    }
    if (!reading && f->bufferPending) {
        f->bufferPending = false;
        if (Z_BIO_ctrl(head, ZI_CMS_STREAM_CTRL_BUFFER_SIZE, f->bufferSize, nullptr) != 1) {
            static_cast<void>(Z_BIO_free(head));
            return -1;
        }
    }
    insertBelow(stream, head);
    f->head.reset(head);
    stream->num = reading ? ZI_CMS_STREAM_READ : ZI_CMS_STREAM_WRITE;
    return 1;
}

int topRead(Z_BIO* stream, std::uint8_t* buffer, std::int32_t length) {
    Top* f = topOf(stream);
    stream->flags = 0;
    if (f == nullptr || buffer == nullptr || stream->next == nullptr || length < 0) return -1;
    const std::int32_t code = stream->num | ZI_BIO_STATE_IN_READ;
    reportBefore(stream, code);
    int result = -1;
    if (stream->num == ZI_CMS_STREAM_INIT && build(stream, f, true) < 0) {
        reportAfter(stream, code, result);
        return result;
    }
    if (stream->num == ZI_CMS_STREAM_READ) {
        result = Z_BIO_read(stream->next, buffer, length);
        if (result == 0) stream->num = ZI_CMS_STREAM_READ_DONE;
        if (result < 0) Z_BIO_copy_next_retry(stream);
    }
    reportAfter(stream, code, result);
    return result;
}

int topWrite(Z_BIO* stream, const std::uint8_t* data, std::int32_t length) {
    Top* f = topOf(stream);
    stream->flags = 0;
    if (f == nullptr || data == nullptr || stream->next == nullptr || length < 0) return -1;
    const std::int32_t code = stream->num | ZI_BIO_STATE_IN_WRITE;
    reportBefore(stream, code);
    int result = -1;
    if (stream->num == ZI_CMS_STREAM_INIT && build(stream, f, false) < 0) {
        reportAfter(stream, code, result);
        return result;
    }
    if (stream->num == ZI_CMS_STREAM_WRITE) {
        result = Z_BIO_write(stream->next, data, length);
        if (result < 0) Z_BIO_copy_next_retry(stream);
    }
    reportAfter(stream, code, result);
    return result;
}

std::int64_t finish(Z_BIO* stream, Top* f) {
    if (stream->num == ZI_CMS_STREAM_INIT) {
        static constexpr std::uint8_t kNothing = 0;
        const int started = topWrite(stream, &kNothing, 0);
        if (started < 0) return started;
    }
    const std::int32_t code = stream->num | ZI_BIO_STATE_IN_CTRL;
    reportBefore(stream, code);
    std::int64_t result = -1;
    stream->flags = 0;
    if (stream->num == ZI_CMS_STREAM_WRITE || stream->num == ZI_CMS_STREAM_WRITE_DONE) {
        result = Z_BIO_ctrl(stream->next, ZI_CMS_STREAM_CTRL_FINISH, 0, nullptr);
        Z_BIO_copy_next_retry(stream);
    }
    static_cast<void>(f);
    reportAfter(stream, code, static_cast<std::int32_t>(result));
    return result;
}

std::int64_t topCtrl(Z_BIO* stream, std::int32_t command, std::int64_t number, void* argument) {
    if (command == Z_BIO_CTRL_FILTER_INIT) return setUp(stream, static_cast<ZI_BIO_FILTER_INIT*>(argument));
    Top* f = topOf(stream);
    if (f != nullptr && command == ZI_BIO_CTRL_STATE_NAME) {
        // The printer of the content object's type, from the top-level stream's item.
        return printByLookup(f, ZI_CMS_STREAM_TYPE_TOP, contentTypeOf(f->content), 0,
                             MissingPrinter::LatchThenAnswerOne, number, argument);
    }
    // The stream owns its tree: a tree handed in is for the filters below.
    if (command == ZI_CMS_STREAM_CTRL_SET_TREE) return passOn(stream, command, number, argument);
    std::int64_t result = 0;
    if (commonCtrl(stream, command, number, argument, &result)) return result;
    if (f == nullptr) return passOn(stream, command, number, argument);
    if (zi_cms_stream_enveloped_top_ctrl(stream, f->content, f->enveloped, command, number, argument, &result)) {
        return result;
    }
    if (contentTypeOf(f->content) == ZI_CMS_SIGNED_DATA &&
        zi_cms_stream_signed_top_ctrl(stream, f->signedRecord, &f->flagWord, command, number, argument, &result) &&
        result == 1) {
        return 1;
    }
    switch (command) {
    case ZI_CMS_STREAM_CTRL_BUFFER_SIZE:
        if (f->head != nullptr) break;
        f->bufferPending = true;
        f->bufferSize = number;
        return 1;
    case ZI_CMS_STREAM_CTRL_FINISH: return finish(stream, f);
    case ZI_CMS_STREAM_CTRL_CONTENT_TYPE: {
        std::int32_t type = static_cast<std::int32_t>(number);
        return Z_CMS_set_info(f->content, 1046, &type) == 0 ? 1 : 0;
    }
    case ZI_CMS_STREAM_CTRL_CONTENT_ALGORITHM: {
        std::int32_t algorithm = static_cast<std::int32_t>(number);
        return Z_CMS_set_info(f->content, 1017, &algorithm) == 0 ? 1 : 0;
    }
    case ZI_CMS_STREAM_CTRL_CONTENT_INFO: f->contentInfo = number != 0; return 1;
    default: break;
    }
    return passOn(stream, command, number, argument);
}

constexpr Z_BIO_METHOD kTop = {ZI_CMS_STREAM_TYPE_TOP, "cms bio", topWrite, topRead, nullptr, nullptr, topCtrl,
                               create, destroy};

}  // namespace
}  // namespace zi_cms_stream

const Z_BIO_METHOD* zi_cms_stream_top_method() { return &zi_cms_stream::kTop; }

int zi_cms_stream_new(Z_LIB_CTX* lib, Z_MEM* mem, std::int32_t flagWord, void* content, Z_BIO** out) {
    if (out == nullptr || content == nullptr) return Z_ERR_NULL_ARG;
    *out = nullptr;
    Z_BIO* stream = Z_BIO_new(zi_cms_stream_top_method(), mem);
    if (stream == nullptr) return Z_ERR_ALLOC_FAILURE;
    ZI_BIO_FILTER_INIT setup{lib, flagWord, content};
    if (Z_BIO_ctrl(stream, Z_BIO_CTRL_FILTER_INIT, 0, &setup) != 1) {
        static_cast<void>(Z_BIO_free(stream));
        return Z_ERR_FAILED;
    }
    *out = stream;
    return 0;
}
