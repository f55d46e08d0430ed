// "cms data write" and "cms data read": the Data content type, one OCTET STRING. The writer sends
// what it is given on as a constructed string of fixed-size pieces; the reader hands out the
// octets of a primitive or constructed string and answers 0 at its end, back in INIT so that the
// next read starts a new string.

#include "cms_stream_internal.h"


namespace zi_cms_stream {
namespace {

// The queue holds encoded bytes the next stream has not accepted yet; it has to outlive a single
// write call.
struct DataWriter : Filter {
    OutQueue queue;
    OctetWriter octets;
};

struct DataReader : Filter {
    OctetReader octets;
};

DataWriter* writerOf(Z_BIO* stream) { return static_cast<DataWriter*>(filterOf(stream)); }
// The downcast is unchecked. It holds because the reader's control function sets the filter up as
// a DataReader; before that set-up the result can be null.
DataReader* readerOf(Z_BIO* stream) { return static_cast<DataReader*>(filterOf(stream)); }

int startData(Z_BIO*, DataWriter* f) {
    f->octets.begin(f->queue);
    return 0;
}

int writeStep(Z_BIO* stream, DataWriter* f, const std::uint8_t* data, std::int32_t length) {
    if (enterWrite(stream, f, startData) < 0) return -1;
    // From here the input counts as taken, because its encoded form is in the queue. The result is
    // therefore the full length even if the stream below accepts nothing: 10 bytes given return
    // 10, and reporting a failure instead would make the caller send them twice. Clearing the
    // flags keeps a retry mark from accompanying that count.
    f->octets.take(f->queue, data, static_cast<std::size_t>(length));
    static_cast<void>(flush(stream, stream->next, f->queue));  // what stays is owed to the next call
    stream->flags = 0;
    return length;
}

int dataWrite(Z_BIO* stream, const std::uint8_t* data, std::int32_t length) {
    return reportedWrite(stream, data, length, writeStep);
}

std::int64_t finishStep(Z_BIO* stream, DataWriter* f) {
    // The end of the string is queued once: moving to WRITE_TRAILER straight afterwards means that
    // a call repeated after a blocked flush skips this block and just sends what is left. If the
    // first flush fails, the state is unchanged and the next call starts here again.
    if (stream->num == ZI_CMS_STREAM_WRITE_HEADER || stream->num == ZI_CMS_STREAM_WRITE) {
        if (flush(stream, stream->next, f->queue) < 0) return -1;
        f->octets.end(f->queue);
        stream->num = ZI_CMS_STREAM_WRITE_TRAILER;
    }
    // Finishing in another state, such as INIT, fails with the flags cleared, so it does not look
    // like a retry.
    if (stream->num != ZI_CMS_STREAM_WRITE_TRAILER) {
        stream->flags = 0;
        return -1;
    }
    if (flush(stream, stream->next, f->queue) < 0) return -1;
    stream->flags = 0;
    return 0;
}

std::int64_t writerCtrl(Z_BIO* stream, std::int32_t command, std::int64_t number, void* argument) {
    return writerCtrlOf<DataWriter>(stream, command, number, argument, ZiCmsStateSet::Data, false, finishStep);
}

int readStep(Z_BIO* stream, DataReader* f, std::uint8_t* buffer, std::int32_t length) {
    // The reset waits for the first read of a new string instead of happening at the end of the
    // old one, so the consumed count of a finished string can still be asked for in between.
    if (stream->num == ZI_CMS_STREAM_INIT) {
        f->octets.reset();
        stream->num = ZI_CMS_STREAM_READ_HEADER;
    }
    if (stream->num != ZI_CMS_STREAM_READ_HEADER && stream->num != ZI_CMS_STREAM_READ) {
        stream->flags = 0;
        return -1;
    }
    const int result = f->octets.read(stream, stream->next, buffer, length);
    // The state moves on once the string's header has been seen, even if this call ends in a
    // retry. A negative result leaves the state in place, and the next read resumes there.
    if (f->octets.started() && stream->num == ZI_CMS_STREAM_READ_HEADER) stream->num = ZI_CMS_STREAM_READ;
    if (result == 0) stream->num = ZI_CMS_STREAM_INIT;
    return result;
}

int dataRead(Z_BIO* stream, std::uint8_t* buffer, std::int32_t length) {
    return reportedRead(stream, buffer, length, readStep);
}

std::int64_t readerCtrl(Z_BIO* stream, std::int32_t command, std::int64_t number, void* argument) {
    // Handled first because it creates the filter that the later commands work on.
    if (command == Z_BIO_CTRL_FILTER_INIT) {
        return setUpFilter<DataReader>(stream, static_cast<ZI_BIO_FILTER_INIT*>(argument), ZiCmsStateSet::Data);
    }
    std::int64_t result = 0;
    // The shared commands come before the reader's own; what neither knows goes to the stream
    // below.
    if (commonCtrl(stream, command, number, argument, &result)) return result;
    if (command == kCtrlConsumed) {
        DataReader* f = readerOf(stream);
        return f != nullptr ? f->octets.consumed() : -1;
    }
    return passOn(stream, command, number, argument);
}

// The write function is set and the read slot is null; the reader's table below is the reverse.
// Both share create and destroy, and the filter's type is decided at set-up.
constexpr Z_BIO_METHOD kWriter = {ZI_CMS_STREAM_TYPE_FILTER, "cms data write", dataWrite, nullptr, nullptr, nullptr,
                                  writerCtrl, create, destroy};
constexpr Z_BIO_METHOD kReader = {ZI_CMS_STREAM_TYPE_FILTER, "cms data read", nullptr, dataRead, nullptr, nullptr,
                                  readerCtrl, create, destroy};

}  // namespace
}  // namespace zi_cms_stream

const Z_BIO_METHOD* zi_cms_data_write_method() { return &zi_cms_stream::kWriter; }
const Z_BIO_METHOD* zi_cms_data_read_method() { return &zi_cms_stream::kReader; }
