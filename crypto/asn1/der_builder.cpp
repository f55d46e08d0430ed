// The nesting DER builder. A child writes its identifier and one placeholder length octet
// into the shared bytes, then its content after them; closing it knows the content's length
// and, past 127, makes room for the long form behind the placeholder.

#include "asn1/der_builder.h"

namespace {

// All five number bits set mean that the tag number follows in octets of its own.
constexpr std::uint8_t kHighTagNumber = 0x1F;
constexpr std::uint8_t kMoreOctets = 0x80;
constexpr std::uint8_t kSevenBits = 0x7F;
constexpr std::uint8_t kLongForm = 0x80;
constexpr std::uint32_t kShortFormLimit = 0x80;
constexpr std::uint32_t kFirstHighNumber = 31;
constexpr std::uint64_t kMaxContent = 0xFFFFFFFFu;  // four length octets
constexpr std::uint8_t kSignBit = 0x80;
// An identifier with five number octets, and a length with four.
constexpr std::uint32_t kMaxHeader = 1 + 5 + 1 + 4;

// Writes the identifier and returns its size, one to six octets. Numbers from 31 up go into groups
// of seven bits, highest first, with the top bit set on all but the last: 201 becomes 0x81 0x49
// after the leading octet.
std::uint32_t identifierOctets(ZiDerTag tag, std::uint8_t* out) {
    const auto first = static_cast<std::uint8_t>((tag.classBits & ZI_DER_CLASS_BITS) |
                                                  (tag.constructed ? ZI_DER_CONSTRUCTED_BIT : 0));
    if (tag.number < kFirstHighNumber) {
        out[0] = static_cast<std::uint8_t>(first | tag.number);
        return 1;
    }
    out[0] = static_cast<std::uint8_t>(first | kHighTagNumber);
    std::uint32_t groups = 1;
    for (std::uint32_t rest = tag.number >> 7; rest != 0; rest >>= 7) ++groups;
    for (std::uint32_t i = 0; i < groups; ++i) {
        const std::uint32_t shift = 7 * (groups - 1 - i);
        const auto group = static_cast<std::uint8_t>((tag.number >> shift) & kSevenBits);
        out[1 + i] = static_cast<std::uint8_t>(group | (i + 1 < groups ? kMoreOctets : 0));
    }
    return 1 + groups;
}

// Yields 0 for a length of 0; both callers use it only from 128 up, where the long form begins.
std::uint32_t lengthOctetCount(std::uint64_t length) {
    std::uint32_t count = 0;
    for (std::uint64_t rest = length; rest != 0; rest >>= 8) ++count;
    return count;
}

// Identifier and length octets, in the shortest forms.
ZiDerStatus writeHeader(ZiDerTag tag, std::uint64_t contentLength, std::uint8_t* out, std::uint32_t* written) {
    if (contentLength > kMaxContent) return ZiDerStatus::TooLong;
    std::uint32_t pos = identifierOctets(tag, out);
    if (contentLength < kShortFormLimit) {
        out[pos++] = static_cast<std::uint8_t>(contentLength);
    } else {
        // The first octet carries the count and the length follows in big-endian order, so 300
        // becomes 0x82 0x01 0x2C.
        const std::uint32_t count = lengthOctetCount(contentLength);
        out[pos++] = static_cast<std::uint8_t>(kLongForm | count);
        for (std::uint32_t i = 0; i < count; ++i) out[pos++] = static_cast<std::uint8_t>(contentLength >> (8 * (count - 1 - i)));
    }
    *written = pos;
    return ZiDerStatus::Ok;
}

}  // namespace

// An open child reaches into its parent here, so the parent must still exist. Clearing child_
// keeps the parent from holding a pointer to a destroyed builder. A closed child leaves the parent
// alone.
ZiDerBuilder::~ZiDerBuilder() {
    if (parent_ != nullptr && !closed_) {
        static_cast<void>(parent_->fail(ZiDerStatus::BadState));  // kept in the parent's status
        if (parent_->child_ == this) parent_->child_ = nullptr;
    }
}

// Returns the first failure recorded, which may differ from the one passed in.
ZiDerStatus ZiDerBuilder::fail(ZiDerStatus status) {
    if (status_ == ZiDerStatus::Ok) status_ = status;
    return status_;
}

// Gate for every add, open and finish. Using a parent while its child is open is itself recorded
// as a failure, so closing the child later does not make the parent usable again.
ZiDerStatus ZiDerBuilder::writable() {
    if (status_ != ZiDerStatus::Ok) return status_;
    if (child_ != nullptr || closed_) return fail(ZiDerStatus::BadState);
    return ZiDerStatus::Ok;
}

ZiDerStatus ZiDerBuilder::open(ZiDerTag tag, ZiDerBuilder* child) {
    if (const ZiDerStatus rc = writable(); rc != ZiDerStatus::Ok) return rc;
    // The child must be unattached and hold no bytes of its own. parent_ is never reset, so a
    // builder object can serve as a child only once.
    if (child == nullptr || child == this || child->parent_ != nullptr || !child->own_.empty()) {
        return fail(ZiDerStatus::BadState);
    }
    std::uint8_t identifier[kMaxHeader];
    const std::uint32_t count = identifierOctets(tag, identifier);
    bytes_->insert(bytes_->end(), identifier, identifier + count);
    // Kept as an index because the shared bytes may move as they grow. It also survives nested
    // closes, since a descendant inserts its length octets further back.
    child->lengthAt_ = bytes_->size();
    bytes_->push_back(0);
    // At any depth this is the root's own storage, so nothing is copied when a child closes.
    child->bytes_ = bytes_;
    child->parent_ = this;
    child->closed_ = false;
    child->status_ = ZiDerStatus::Ok;
    child_ = child;
    return ZiDerStatus::Ok;
}

ZiDerStatus ZiDerBuilder::close() {
    if (parent_ == nullptr || closed_) return fail(ZiDerStatus::BadState);
    closed_ = true;
    // The parent is released even when this child has failed; the failure reaches it through fail
    // below.
    if (parent_->child_ == this) parent_->child_ = nullptr;
    if (child_ != nullptr) static_cast<void>(fail(ZiDerStatus::BadState));
    if (status_ != ZiDerStatus::Ok) return parent_->fail(status_);
    // Everything after the placeholder is content: with the placeholder at 1 and 202 bytes in all,
    // the length is 200. The placeholder then becomes 0x81 and 0xC8 is inserted behind it, moving
    // the content up by one.
    const std::size_t length = bytes_->size() - lengthAt_ - 1;
    if (length > kMaxContent) {
        static_cast<void>(fail(ZiDerStatus::TooLong));
        return parent_->fail(status_);
    }
    if (length < kShortFormLimit) {
        (*bytes_)[lengthAt_] = static_cast<std::uint8_t>(length);
        return ZiDerStatus::Ok;
    }
    const std::uint32_t count = lengthOctetCount(length);
    // Four octets suffice because lengths above kMaxContent were turned away above.
    std::uint8_t octets[sizeof(std::uint32_t)];
    for (std::uint32_t i = 0; i < count; ++i) octets[i] = static_cast<std::uint8_t>(length >> (8 * (count - 1 - i)));
    (*bytes_)[lengthAt_] = static_cast<std::uint8_t>(kLongForm | count);
    const auto after = bytes_->begin() + static_cast<std::ptrdiff_t>(lengthAt_ + 1);
    bytes_->insert(after, octets, octets + count);
    return ZiDerStatus::Ok;
}

ZiDerStatus ZiDerBuilder::addBytes(const std::uint8_t* data, std::size_t length) {
    if (const ZiDerStatus rc = writable(); rc != ZiDerStatus::Ok) return rc;
    if (length == 0) return ZiDerStatus::Ok;
    if (data == nullptr) return fail(ZiDerStatus::BadValue);
    bytes_->insert(bytes_->end(), data, data + length);
    return ZiDerStatus::Ok;
}

ZiDerStatus ZiDerBuilder::addElement(ZiDerTag tag, const std::uint8_t* content, std::size_t length) {
    if (const ZiDerStatus rc = writable(); rc != ZiDerStatus::Ok) return rc;
    // Checked before the header is appended, so a missing content does not leave a header without
    // its bytes.
    if (length != 0 && content == nullptr) return fail(ZiDerStatus::BadValue);
    std::uint8_t header[kMaxHeader];
    std::uint32_t headerLength = 0;
    if (const ZiDerStatus rc = writeHeader(tag, length, header, &headerLength); rc != ZiDerStatus::Ok) {
        return fail(rc);
    }
    bytes_->insert(bytes_->end(), header, header + headerLength);
    return addBytes(content, length);
}

ZiDerStatus ZiDerBuilder::addUnsigned(const std::uint8_t* magnitude, std::size_t length) {
    if (const ZiDerStatus rc = writable(); rc != ZiDerStatus::Ok) return rc;
    if (length != 0 && magnitude == nullptr) return fail(ZiDerStatus::BadValue);
    // Stops at the last octet, so a zero value keeps its single 00.
    while (length > 1 && magnitude[0] == 0) {
        ++magnitude;
        --length;
    }
    // An empty magnitude gets the zero octet as its whole content and encodes as 02 01 00. A set
    // top bit would read as a negative number, so 00 80 is first cut to 80 and then written as 02
    // 02 00 80.
    const bool pad = length == 0 || (magnitude[0] & kSignBit) != 0;
    const std::uint64_t content = std::uint64_t{length} + (pad ? 1 : 0);
    std::uint8_t header[kMaxHeader];
    std::uint32_t headerLength = 0;
    if (const ZiDerStatus rc = writeHeader(ZiDerTag::fromOctet(ZI_DER_INTEGER), content, header, &headerLength); rc != ZiDerStatus::Ok) {
        return fail(rc);
    }
    bytes_->insert(bytes_->end(), header, header + headerLength);
    if (pad) bytes_->push_back(0);
    return addBytes(magnitude, length);
}

ZiDerStatus ZiDerBuilder::addUint32(std::uint32_t value) {
    // Big-endian octets with their leading zeros, which addUnsigned strips: 1 ends up as 02 01 01.
    const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
                                   static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
    return addUnsigned(bytes, sizeof bytes);
}

ZiDerStatus ZiDerBuilder::finish(ZEL::SecretBytes* out) {
    if (parent_ != nullptr) return fail(ZiDerStatus::BadState);
    // Refuses while a child is open or after any earlier failure, and then leaves the output
    // untouched.
    if (const ZiDerStatus rc = writable(); rc != ZiDerStatus::Ok) return rc;
    *out = std::move(own_);
    // A moved-from container need not be empty, and open accepts a builder as a child only if it
    // is.
    own_.clear();
    return ZiDerStatus::Ok;
}
