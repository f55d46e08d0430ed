// "cms data write" and "cms data read": the Data content type, one OCTET STRING. The writer's DER
// coding filter ("OP encode", made at set-up) writes the string with the Data template, a
// constructed string of indefinite length with one piece per write it is given; the writer
// hands it pieces of kPieceSize bytes (the last one shorter), so the output does not depend on
// how the caller cut its writes, and moves through its states on the coder's stage-complete
// flag. The reader's coder ("OP decode") decodes the string with the Data template and hands out
// its octets, of a primitive or constructed string, as they arrive; the reader answers 0 at its
// end, back in INIT so that the next read starts a new string.

#include "cms_stream_internal.h"
#include "cms_stream_templates.h"

#include "pkix/cms/cms.h"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace zi_cms_stream {
namespace {

struct DataWriter : Filter {
    std::vector<std::uint8_t> piece;  // content not yet handed to the coder
};

// The coder's retry flags become this filter's; a hard failure returns to INIT.
[[nodiscard]] int afterCoder(Z_BIO* stream, int answer) {
    Z_BIO_copy_next_retry(stream);
    if (answer < 0 && Z_BIO_should_retry(stream) <= 0) stream->num = ZI_CMS_STREAM_INIT;
    return answer;
}

// A full piece goes to the coder: 1 when it took it, else the coder's answer (-1).
int sendPiece(Z_BIO* stream, DataWriter* f) {
    if (f->piece.empty()) return 1;
    const int answer = Z_BIO_write(f->coder.get(), f->piece.data(), static_cast<std::int32_t>(f->piece.size()));
    if (answer <= 0) return afterCoder(stream, answer < 0 ? answer : -1);
    f->piece.clear();
    return 1;
}

// The caller's bytes join the piece; each full piece goes to the coder before more are taken.
// The bytes taken, or -1 when none could be (the coder's retry flags copied).
int takeContent(Z_BIO* stream, DataWriter* f, const std::uint8_t* data, std::int32_t length) {
    constexpr auto kPiece = static_cast<std::size_t>(kPieceSize);
    std::int32_t taken = 0;
    for (;;) {
        if (f->piece.size() == kPiece) {
            if (sendPiece(stream, f) < 0) {
                if (taken == 0) return -1;
                Z_BIO_clear_retry_flags(stream);
                return taken;
            }
        }
        if (taken == length) return taken;
        const auto n = static_cast<std::int32_t>(
            std::min<std::size_t>(kPiece - f->piece.size(), static_cast<std::size_t>(length - taken)));
        f->piece.insert(f->piece.end(), data + taken, data + taken + n);
        taken += n;
    }
}

int writeStep(Z_BIO* stream, DataWriter* f, const std::uint8_t* data, std::int32_t length) {
    if (stream->num == ZI_CMS_STREAM_INIT) {
        if (!loadProgram(f, zi_cms_data_enc_template())) {
            stream->flags = 0;
            return -1;
        }
        stream->num = ZI_CMS_STREAM_WRITE_HEADER;
    }
    switch (stream->num) {
    case ZI_CMS_STREAM_WRITE_HEADER: {
        const int answer = Z_BIO_write(f->coder.get(), data, length);
        if (!stageComplete(f)) return afterCoder(stream, answer);
        // The header is out. The caller's bytes go on as content in the same call, so that a
        // write is not refused for the header (an empty one only opened the string).
        stream->num = ZI_CMS_STREAM_WRITE;
        if (length == 0) return afterCoder(stream, answer);
        return writeStep(stream, f, data, length);
    }
    case ZI_CMS_STREAM_WRITE: return takeContent(stream, f, data, length);
    case ZI_CMS_STREAM_WRITE_TRAILER: {
        const int answer = Z_BIO_write(f->coder.get(), data, length);
        stream->flags = f->coder->flags;
        return afterCoder(stream, answer);
    }
    default: stream->flags = 0; return -1;
    }
}

[[nodiscard]] int dataWrite(Z_BIO* stream, const std::uint8_t* data, std::int32_t length) {
    return reportedWrite(stream, data, length, writeStep);
}

// Finishing is staged: the coder closes the content (stage complete, the writer asks to be
// called again), then writes the end-of-contents and answers 0.
std::int64_t finishStep(Z_BIO* stream, DataWriter* f) {
    if (stream->num == ZI_CMS_STREAM_WRITE_HEADER) {
        // The header is still on its way (the stream below took part of it): it goes first.
        static constexpr std::uint8_t kNothing = 0;
        const int opened = writeStep(stream, f, &kNothing, 0);
        if (stream->num != ZI_CMS_STREAM_WRITE) return opened < 0 ? opened : -1;
        stream->flags = 0;
    }
    if (stream->num == ZI_CMS_STREAM_WRITE) {
        // The last piece, then what the coder holds, go out first.
        if (sendPiece(stream, f) < 0) return -1;
        if (Z_BIO_ctrl(stream, ZI_CMS_STREAM_CTRL_DRAIN, 0, nullptr) < 0) {
            stream->flags = 0;
            return -1;
        }
        const auto answer = static_cast<int>(Z_BIO_ctrl(f->coder.get(), ZI_CMS_STREAM_CTRL_FINISH, 0, nullptr));
        if (stageComplete(f)) {
            stream->num = ZI_CMS_STREAM_WRITE_TRAILER;
            stream->flags = Z_BIO_FLAG_SHOULD_RETRY;
            return answer;
        }
        return afterCoder(stream, answer);
    }
    if (stream->num == ZI_CMS_STREAM_WRITE_TRAILER) {
        const auto answer = static_cast<int>(Z_BIO_ctrl(f->coder.get(), ZI_CMS_STREAM_CTRL_FINISH, 0, nullptr));
        stream->flags = f->coder->flags;
        return afterCoder(stream, answer);
    }
    stream->flags = 0;
    return -1;
}

std::int64_t writerCtrl(Z_BIO* stream, std::int32_t command, std::int64_t number, void* argument) {
    if (command == Z_BIO_CTRL_FILTER_INIT) {
        return setUpFilter<DataWriter>(stream, static_cast<ZI_BIO_FILTER_INIT*>(argument), ZiCmsStateSet::Data,
                                       ZI_CMS_STREAM_WRITING | ZI_CMS_DATA, Coder::Encode);
    }
    return writerCtrlOf<DataWriter>(stream, command, number, argument, ZiCmsStateSet::Data, false, finishStep);
}

int readStep(Z_BIO* stream, Filter* f, std::uint8_t* buffer, std::int32_t length) {
    if (stream->num == ZI_CMS_STREAM_INIT) {
        if (!loadProgram(f, zi_cms_data_dec_template())) {
            stream->flags = 0;
            return -1;
        }
        stream->num = ZI_CMS_STREAM_READ_HEADER;
    }
    if (stream->num == ZI_CMS_STREAM_READ_HEADER) {
        const int header = readCoderHeader(stream, f);
        if (header <= 0) return header;
        stream->num = ZI_CMS_STREAM_READ;
    }
    if (stream->num != ZI_CMS_STREAM_READ) {
        stream->flags = 0;
        return -1;
    }
    int answer = readSettled(f->coder.get(), f, buffer, length);
    // The coder moved on from the content to the string's end: that is its own step, and the
    // read goes on to the end rather than ask a caller whose source has data to call again.
    for (int again = 0;
         again < kOwnRetries && answer == -1 && stageComplete(f) && Z_BIO_should_retry(f->coder.get()) <= 0; ++again) {
        answer = readSettled(f->coder.get(), f, buffer, length);
    }
    if (answer == -1 && stageComplete(f)) {
        // The coder moved on from the content to the string's end: the caller reads again.
        stream->flags = 0;
        Z_BIO_set_retry_read(stream);
        return -1;
    }
    if (answer == 0) {
        // The string is complete: the next read starts a new one.
        stream->num = ZI_CMS_STREAM_INIT;
        stream->flags = 0;
        return 0;
    }
    Z_BIO_copy_next_retry(stream);
    return answer;
}

[[nodiscard]] int dataRead(Z_BIO* stream, std::uint8_t* buffer, std::int32_t length) {
    return reportedRead(stream, buffer, length, readStep);
}

// Set-up and the common commands; every other, 161 included, goes to the coder, which answers it.
std::int64_t readerCtrl(Z_BIO* stream, std::int32_t command, std::int64_t number, void* argument) {
    if (command == Z_BIO_CTRL_FILTER_INIT) {
        return setUpFilter<Filter>(stream, static_cast<ZI_BIO_FILTER_INIT*>(argument), ZiCmsStateSet::Data,
                                   ZI_CMS_STREAM_READING | ZI_CMS_DATA, Coder::Decode);
    }
    std::int64_t result = 0;
    if (commonCtrl(stream, command, number, argument, &result)) return result;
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
