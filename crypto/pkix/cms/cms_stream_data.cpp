// "cms data write" and "cms data read": the Data content type, one OCTET STRING. The writer sends
// what it is given on as a constructed string of fixed-size pieces; the reader hands out the
// octets of a primitive or constructed string and answers 0 at its end, back in INIT so that the
// next read starts a new string.

#include "cms_stream_internal.h"

#include <new>

namespace zi_cms_stream {
namespace {

struct DataWriter : Filter {
    OutQueue queue;
    OctetWriter octets;
};

struct DataReader : Filter {
    OctetReader octets;
};

DataWriter* writerOf(Z_BIO* stream) { return static_cast<DataWriter*>(filterOf(stream)); }
DataReader* readerOf(Z_BIO* stream) { return static_cast<DataReader*>(filterOf(stream)); }

std::int64_t setUp(Z_BIO* stream, const ZI_BIO_FILTER_INIT* setup, bool writer) {
    if (stream->methodData != nullptr || setup == nullptr) return 0;
    Filter* f = writer ? static_cast<Filter*>(new (std::nothrow) DataWriter) : new (std::nothrow) DataReader;
    if (f == nullptr) return 0;
    f->lib = setup->lib;
    f->flagWord = setup->value;
    f->names = ZiCmsStateSet::Data;
    stream->methodData = f;
    stream->num = ZI_CMS_STREAM_INIT;
    stream->init = 1;
    return 1;
}

int writeStep(Z_BIO* stream, DataWriter* f, const std::uint8_t* data, std::int32_t length) {
    if (stream->num == ZI_CMS_STREAM_INIT) {
        f->octets.begin(f->queue);
        stream->num = ZI_CMS_STREAM_WRITE_HEADER;
    }
    if (stream->num == ZI_CMS_STREAM_WRITE_HEADER) {
        if (flush(stream, stream->next, f->queue) < 0) return -1;
        stream->num = ZI_CMS_STREAM_WRITE;
    }
    if (stream->num != ZI_CMS_STREAM_WRITE) {
        stream->flags = 0;
        return -1;
    }
    // Bytes owed from an earlier call go first; the caller's bytes are taken only then.
    if (flush(stream, stream->next, f->queue) < 0) return -1;
    f->octets.take(f->queue, data, static_cast<std::size_t>(length));
    static_cast<void>(flush(stream, stream->next, f->queue));  // what stays is owed to the next call
    stream->flags = 0;
    return length;
}

int dataWrite(Z_BIO* stream, const std::uint8_t* data, std::int32_t length) {
    DataWriter* f = writerOf(stream);
    Z_BIO_clear_retry_flags(stream);
    if (f == nullptr || data == nullptr || stream->next == nullptr || length < 0) return -1;
    const std::int32_t code = stream->num | ZI_BIO_STATE_IN_WRITE;
    reportBefore(stream, code);
    const int result = writeStep(stream, f, data, length);
    reportAfter(stream, code, result);
    return result;
}

std::int64_t finishStep(Z_BIO* stream, DataWriter* f) {
    if (stream->num == ZI_CMS_STREAM_WRITE_HEADER || stream->num == ZI_CMS_STREAM_WRITE) {
        if (flush(stream, stream->next, f->queue) < 0) return -1;
        f->octets.end(f->queue);
        stream->num = ZI_CMS_STREAM_WRITE_TRAILER;
    }
    if (stream->num != ZI_CMS_STREAM_WRITE_TRAILER) {
        stream->flags = 0;
        return -1;
    }
    if (flush(stream, stream->next, f->queue) < 0) return -1;
    stream->flags = 0;
    return 0;
}

std::int64_t writerCtrl(Z_BIO* stream, std::int32_t command, std::int64_t number, void* argument) {
    if (command == Z_BIO_CTRL_FILTER_INIT) return setUp(stream, static_cast<ZI_BIO_FILTER_INIT*>(argument), true);
    std::int64_t result = 0;
    if (commonCtrl(stream, command, number, argument, &result)) return result;
    DataWriter* f = writerOf(stream);
    if (command == ZI_CMS_STREAM_CTRL_FINISH && f != nullptr) {
        const std::int32_t code = stream->num | ZI_BIO_STATE_IN_CTRL;
        reportBefore(stream, code);
        const std::int64_t finished = finishStep(stream, f);
        reportAfter(stream, code, static_cast<std::int32_t>(finished));
        return finished;
    }
    return passOn(stream, command, number, argument);
}

int dataRead(Z_BIO* stream, std::uint8_t* buffer, std::int32_t length) {
    DataReader* f = readerOf(stream);
    Z_BIO_clear_retry_flags(stream);
    if (f == nullptr || buffer == nullptr || stream->next == nullptr || length < 0) return -1;
    const std::int32_t code = stream->num | ZI_BIO_STATE_IN_READ;
    reportBefore(stream, code);
    if (stream->num == ZI_CMS_STREAM_INIT) {
        f->octets.reset();
        stream->num = ZI_CMS_STREAM_READ_HEADER;
    }
    int result = -1;
    if (stream->num == ZI_CMS_STREAM_READ_HEADER || stream->num == ZI_CMS_STREAM_READ) {
        result = f->octets.read(stream, stream->next, buffer, length);
        if (f->octets.started() && stream->num == ZI_CMS_STREAM_READ_HEADER) stream->num = ZI_CMS_STREAM_READ;
        if (result == 0) stream->num = ZI_CMS_STREAM_INIT;
    } else {
        stream->flags = 0;
    }
    reportAfter(stream, code, result);
    return result;
}

std::int64_t readerCtrl(Z_BIO* stream, std::int32_t command, std::int64_t number, void* argument) {
    if (command == Z_BIO_CTRL_FILTER_INIT) return setUp(stream, static_cast<ZI_BIO_FILTER_INIT*>(argument), false);
    std::int64_t result = 0;
    if (commonCtrl(stream, command, number, argument, &result)) return result;
    if (command == kCtrlConsumed) {
        DataReader* f = readerOf(stream);
        return f != nullptr ? f->octets.consumed() : -1;
    }
    return passOn(stream, command, number, argument);
}

constexpr Z_BIO_METHOD kWriter = {ZI_CMS_STREAM_TYPE_FILTER, "cms data write", dataWrite, nullptr, nullptr, nullptr,
                                  writerCtrl, create, destroy};
constexpr Z_BIO_METHOD kReader = {ZI_CMS_STREAM_TYPE_FILTER, "cms data read", nullptr, dataRead, nullptr, nullptr,
                                  readerCtrl, create, destroy};

}  // namespace
}  // namespace zi_cms_stream

const Z_BIO_METHOD* zi_cms_data_write_method() { return &zi_cms_stream::kWriter; }
const Z_BIO_METHOD* zi_cms_data_read_method() { return &zi_cms_stream::kReader; }
