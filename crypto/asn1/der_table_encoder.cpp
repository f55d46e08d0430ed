// The table-driven DER encoder: the walk pushes parts (opening parts of constructed
// elements, leaves, complete encodings, end markers), a length pass measures them and a
// write pass writes them, DER SET order applied where a group asks for it.

#include "asn1/der_table.h"

#include "asn1/ber.h"
#include "base/secure_mem.h"

#include <cstring>

namespace {

// Turns a template and a vector of values into one encoding in a single block. walkEntry flattens
// the template into the state's list of parts, measure sizes that list, and writePart writes it by
// the same grouping rules, so the two must change together. Parts hold pointers, not bytes: values
// and scratch copies must stay alive until the write pass ends. Calls run init, walk, cleanup; the
// walk hands the block to the sink, and a block the sink does not take is wiped and freed by
// cleanup.
constexpr std::int32_t kGrowth = 10;
// Sums are kept in 64 bits and compared with this before they are narrowed to the 32-bit sizes of
// the output.
constexpr std::uint64_t kMaxLength = 0xFFFFFFFFu;

// The mask leaves ZI_DER_PART_SORTED out of the comparison, so a sorting end marker still counts
// as an end.
bool isEnd(const ZI_DER_PART& p) { return (p.descriptor & 0xFFFF) == ZI_DER_END && !(p.descriptor & ZI_DER_PART_OPEN); }
bool isOpen(const ZI_DER_PART& p) { return (p.descriptor & ZI_DER_PART_OPEN) != 0; }
// ZI_DER_END (0x103) contains the ZI_DER_RAW bit, so end markers have to be excluded before that
// bit is tested.
bool isRaw(const ZI_DER_PART& p) { return !isOpen(p) && !isEnd(p) && (p.descriptor & ZI_DER_RAW); }

// Octets of a header for this content length (identifier, extra tag octets, length octets).
std::uint32_t headerSize(std::uint8_t identifier, const std::uint8_t* extraTag, std::uint64_t contentLength,
                         bool indefinite) {
    std::uint32_t size = 1;
    // Takes tag octets up to the first one without the 0x80 bit, five at most. writeHeader stops
    // by the same rule; if the two differed, the write would not match the space allocated.
    if ((identifier & 0x1F) == 0x1F && extraTag != nullptr) {
        for (std::uint32_t i = 0; i < 5; ++i) {
            ++size;
            if (!(extraTag[i] & 0x80)) break;
        }
    }
    // An indefinite length is the one octet 80; its two closing zero octets are added by measure.
    if (indefinite || contentLength < 0x80) return size + 1;
    if (contentLength <= 0xFF) return size + 2;
    if (contentLength <= 0xFFFF) return size + 3;
    if (contentLength <= 0xFFFFFF) return size + 4;
    return size + 5;
}

// Measures the part at *i (with what belongs to it) and moves *i past it.
[[nodiscard]] int measure(const ZI_DER_ENCODER* s, std::int32_t* i, std::uint64_t* size) {
    // Expects *i to be below partCount. Recursion makes each nested group consume its own end
    // marker, so the first end seen in a group's loop is that group's.
    const ZI_DER_PART& p = *s->parts[*i];
    if (isRaw(p)) {
        ++*i;
        *size = p.length;
        return 0;
    }
    if (isOpen(p)) {
        ++*i;
        std::uint64_t content = 0;
        while (*i < s->partCount && !isEnd(*s->parts[*i])) {
            std::uint64_t member = 0;
            if (int rc = measure(s, i, &member)) return rc;
            content += member;
            // Checked after each member, so the 64-bit sum cannot wrap however many members there
            // are.
            if (content > kMaxLength) return ZI_DER_OVERFLOW;
        }
        if (*i >= s->partCount) return ZI_DER_BAD_ARGUMENT;  // an opening part without its end
        ++*i;
        const bool indefinite = (p.descriptor & ZI_DER_INDEFINITE) != 0;
        *size = headerSize(static_cast<std::uint8_t>(p.descriptor), p.extraTag, content, indefinite) + content +
                (indefinite ? 2 : 0);
        return *size > kMaxLength ? ZI_DER_OVERFLOW : 0;
    }
    // An end marker reached here has no opening part before it.
    if (isEnd(p)) return ZI_DER_BAD_ARGUMENT;
    // A leaf, with the continuation parts before it.
    std::uint64_t content = 0;
    const ZI_DER_PART* leaf = &p;
    // Parts with ZI_DER_CONTINUES add content only; the first part without it supplies the
    // identifier. A continuing part of 1 octet followed by one of 32 makes one element with 33
    // content octets.
    while (leaf->descriptor & ZI_DER_CONTINUES) {
        content += leaf->length;
        if (++*i >= s->partCount) return ZI_DER_BAD_ARGUMENT;
        leaf = s->parts[*i];
    }
    content += leaf->length;
    ++*i;
    *size = headerSize(static_cast<std::uint8_t>(leaf->descriptor), leaf->extraTag, content, false) + content;
    return *size > kMaxLength ? ZI_DER_OVERFLOW : 0;
}

// Writes exactly the number of octets headerSize counts for the same arguments and returns it.
// Content of 0x1234 octets becomes 82 12 34 after the tag.
int writeHeader(std::uint8_t* out, std::uint8_t identifier, const std::uint8_t* extraTag, std::uint64_t content,
                bool indefinite) {
    int n = 0;
    out[n++] = identifier;
    if ((identifier & 0x1F) == 0x1F && extraTag != nullptr) {
        for (int i = 0; i < 5; ++i) {
            out[n++] = extraTag[i];
            if (!(extraTag[i] & 0x80)) break;
        }
    }
    if (indefinite) {
        out[n++] = 0x80;
    } else if (content < 0x80) {
        out[n++] = static_cast<std::uint8_t>(content);
    } else {
        int octets = content <= 0xFF ? 1 : content <= 0xFFFF ? 2 : content <= 0xFFFFFF ? 3 : 4;
        out[n++] = static_cast<std::uint8_t>(0x80 | octets);
        for (int k = octets - 1; k >= 0; --k) out[n++] = static_cast<std::uint8_t>(content >> (8 * k));
    }
    return n;
}

struct Span {
    std::uint32_t start;
    std::uint32_t length;
};

// Orders member encodings as DER SET OF: byte-wise over the shorter length, the shorter first when equal.
bool before(const std::uint8_t* base, const Span& a, const Span& b) {
    const std::uint32_t common = a.length < b.length ? a.length : b.length;
    const int c = std::memcmp(base + a.start, base + b.start, common);
    return c < 0 || (c == 0 && a.length < b.length);
}

// Writes the part at *i into out + *pos (space measured beforehand).
[[nodiscard]] int writePart(ZI_DER_ENCODER* s, std::int32_t* i, std::uint8_t* out, std::uint32_t* pos) {
    const ZI_DER_PART& p = *s->parts[*i];
    if (isRaw(p)) {
        if (p.length != 0) std::memcpy(out + *pos, p.data, p.length);
        *pos += p.length;
        ++*i;
        return 0;
    }
    if (isOpen(p)) {
        const bool indefinite = (p.descriptor & ZI_DER_INDEFINITE) != 0;
        std::uint64_t content = 0;
        // The length stands before the content, so the members are measured ahead with an index of
        // their own, and *i stays on the opening part.
        for (std::int32_t j = *i + 1; j < s->partCount && !isEnd(*s->parts[j]);) {
            std::uint64_t member = 0;
            if (int rc = measure(s, &j, &member)) return rc;
            content += member;
        }
        *pos += static_cast<std::uint32_t>(writeHeader(out + *pos, static_cast<std::uint8_t>(p.descriptor), p.extraTag,
                                                       content, indefinite));
        ++*i;
        const std::uint32_t contentStart = *pos;
        // Where each member landed in the output, for the sort below. Only groups marked for
        // sorting are held to 64 members; others may have more.
        Span spans[64];
        std::int32_t members = 0;
        bool manyMembers = false;
        while (!isEnd(*s->parts[*i])) {
            const std::uint32_t start = *pos;
            if (int rc = writePart(s, i, out, pos)) return rc;
            if (members < 64) {
                spans[members++] = {start, *pos - start};
            } else {
                manyMembers = true;
            }
        }
        // The order to sort sits on the end marker, so it is known only once the members have been
        // written.
        const bool sorted = (s->parts[*i]->descriptor & ZI_DER_PART_SORTED) != 0;
        ++*i;
        if (sorted && members > 1) {
            if (manyMembers) return ZI_DER_BAD_ARGUMENT;  // more SET members than the sort takes
            const std::uint32_t total = *pos - contentStart;
            void* copy = nullptr;
            // Members differ in length and cannot be swapped in place, so they are sorted as spans
            // over a copy and written back from it.
            if (zi_mem_alloc(s->mem, total, &copy) != 0) return ZI_DER_NO_MEMORY;
            auto* base = static_cast<std::uint8_t*>(copy);
            std::memcpy(base, out + contentStart, total);
            // The spans were taken from the start of the output; the copy begins at the group's
            // content, so they are rebased to it.
            for (std::int32_t k = 0; k < members; ++k) spans[k].start -= contentStart;
            // Insertion sort: each member moves into place among those already placed.
            for (std::int32_t k = 1; k < members; ++k) {
                const Span moving = spans[k];
                std::int32_t m = k;
                // The comparison is strict, so members with equal encodings keep the order in
                // which they were pushed.
                while (m > 0 && before(base, moving, spans[m - 1])) {
                    spans[m] = spans[m - 1];
                    --m;
                }
                spans[m] = moving;
            }
            std::uint32_t at = contentStart;
            for (std::int32_t k = 0; k < members; ++k) {
                std::memcpy(out + at, base + spans[k].start, spans[k].length);
                at += spans[k].length;
            }
            // The copy repeats encoded values, key material among them, so it is wiped as it is
            // freed.
            zi_mem_free_wipe(s->mem, copy, total);
        }
        // The end-of-contents octets come after the sort, which would otherwise have to keep them
        // out of the members.
        if (indefinite) {
            out[(*pos)++] = 0;
            out[(*pos)++] = 0;
        }
        return 0;
    }
    // A leaf with its continuation parts.
    std::int32_t j = *i;
    std::uint64_t content = 0;
    while (s->parts[j]->descriptor & ZI_DER_CONTINUES) content += s->parts[j++]->length;
    const ZI_DER_PART& leaf = *s->parts[j];
    content += leaf.length;
    *pos += static_cast<std::uint32_t>(writeHeader(out + *pos, static_cast<std::uint8_t>(leaf.descriptor), leaf.extraTag,
                                                   content, false));
    // One header covers the whole chain: the contents of the continuing parts and of the leaf
    // follow it in pushed order.
    for (std::int32_t k = *i; k <= j; ++k) {
        if (s->parts[k]->length != 0) std::memcpy(out + *pos, s->parts[k]->data, s->parts[k]->length);
        *pos += s->parts[k]->length;
    }
    *i = j + 1;
    return 0;
}

// Takes ownership of block only when it returns 0; after a failure the caller still has to free
// it.
[[nodiscard]] int addScratch(ZI_DER_ENCODER* s, void* block, std::uint32_t length) {
    if (s->scratchCount == s->scratchCapacity) {
        // The array grows through a local pointer, so the state's pointer and capacity change only
        // when the call succeeds.
        void* holder = s->scratch;
        const auto oldSize = static_cast<std::uint32_t>(s->scratchCapacity * sizeof(ZI_DER_SCRATCH));
        const auto newSize = static_cast<std::uint32_t>((s->scratchCapacity + kGrowth) * sizeof(ZI_DER_SCRATCH));
        if (zi_mem_realloc(s->mem, oldSize, newSize, &holder) != 0) return ZI_DER_SCRATCH_MEMORY;
        s->scratch = static_cast<ZI_DER_SCRATCH*>(holder);
        s->scratchCapacity += kGrowth;
    }
    s->scratch[s->scratchCount++] = {block, length, nullptr};
    return 0;
}

// Frees the blocks but keeps the array that lists them. Parts made by zi_tmpl_push_copy point into
// these blocks, so during a walk this must wait for the write pass. The count goes to zero, so a
// second call frees nothing twice.
void releaseScratch(ZI_DER_ENCODER* s) {
    for (std::int32_t i = 0; i < s->scratchCount; ++i) {
        ZI_DER_SCRATCH& b = s->scratch[i];
        if (b.release != nullptr) {
            b.release(b.block);
        } else {
            zi_mem_free_wipe(s->mem, b.block, b.length);
        }
    }
    s->scratchCount = 0;
}

// Tells whether the entries that follow are members up to a ZI_DER_END. A repeated entry is not
// such a group, because its members come from its callback.
bool isGroup(const ZI_DER_ENTRY& e) {
    const std::uint32_t id = e.descriptor & 0xFF;
    if (!(id & 0x20) || (e.descriptor & ZI_DER_REPEATED)) return false;
    return id == 0x30 || id == 0x31 || (e.descriptor & ZI_DER_GROUP);
}

// A bare 0xA0 wraps the one entry after it, while 0xA0 with ZI_DER_GROUP has a member list of its
// own.
bool isExplicitTag(const ZI_DER_ENTRY& e) {
    const std::uint32_t id = e.descriptor & 0xFF;
    return (id & 0x20) && (id & 0xC0) != 0 && !(e.descriptor & (ZI_DER_GROUP | ZI_DER_REPEATED));
}

// A SET is sorted by its identifier alone. One under another tag needs both flags: 0xA0 with
// ZI_DER_GROUP and ZI_DER_SET_ORDER is 0x30A0 and matches.
bool sortMark(std::uint32_t descriptor) {
    const std::uint32_t id = descriptor & 0xFF;
    const std::uint32_t all = ZI_DER_GROUP | ZI_DER_SET_ORDER | 0x20;
    return id == 0x31 || (descriptor & all) == all;
}

// Pushes the parts for the entry at *i and, on success, moves *i past it and its members. The
// order of the cases matters: a repeated entry or a callback decides for itself what a null value
// means, and a given value replaces a constructed entry's members.
[[nodiscard]] int walkEntry(ZI_DER_ENCODER* s, const ZI_DER_ENTRY* entries, std::int32_t* i,
                            const ZI_DER_VALUE* const* values) {
    const ZI_DER_ENTRY& e = entries[*i];
    const std::uint32_t id = e.descriptor & 0xFF;
    const ZI_DER_VALUE* value = e.slot >= 0 ? values[e.slot] : nullptr;
    const std::int32_t span = zi_tmpl_skip_entry(&e);
    int rc = 0;
    // The callback is asked for member 0, 1, 2 and so on until it answers ZI_DER_MEMBERS_DONE.
    // Done at index 0 still leaves the opening and end parts, so a SEQUENCE OF with no members is
    // written as 30 00.
    if (e.descriptor & ZI_DER_REPEATED) {
        if (e.encode == nullptr) return ZI_DER_BAD_ARGUMENT;
        if ((rc = zi_tmpl_push(s, ZI_DER_PART_OPEN | id, nullptr, nullptr, 0)) != 0) return rc;
        for (std::int32_t k = 0;; ++k) {
            rc = e.encode(s, e.descriptor & ~ZI_DER_OPTIONAL, k, value);
            if (rc == ZI_DER_MEMBERS_DONE) break;
            if (rc != 0) {
                // The path grows from the inside out: each level passes the text so far as the
                // inner part and puts its own name to it.
                zi_tmpl_error_path(s->errorPath, sizeof s->errorPath, e.name, k, s->errorPath);
                return rc;
            }
        }
        rc = zi_tmpl_push(s, ZI_DER_END | (id == 0x31 ? ZI_DER_PART_SORTED : 0), nullptr, nullptr, 0);
        *i += span;
        return rc;
    }
    // The callback stands for the whole entry, so span also skips the members a constructed entry
    // has in the template.
    if (e.encode != nullptr) {
        rc = e.encode(s, e.descriptor & ~ZI_DER_OPTIONAL, 0, value);
        if (rc != 0) zi_tmpl_error_path(s->errorPath, sizeof s->errorPath, e.name, -1, s->errorPath);
        *i += span;
        return rc;
    }
    if (value != nullptr) {
        *i += span;
        // Without a callback the value must be a complete encoding, header included: it is written
        // as it stands. Only the pointer is kept.
        return zi_tmpl_push(s, ZI_DER_RAW, nullptr, value->data, value->length);
    }
    if (!(id & 0x20)) {
        *i += 1;
        if (e.descriptor & ZI_DER_OPTIONAL) return 0;
        zi_tmpl_error_path(s->errorPath, sizeof s->errorPath, e.name, -1, "");
        return ZI_DER_MISSING_VALUE;
    }
    if (isGroup(e)) {
        bool indefinite = (e.descriptor & ZI_DER_INDEFINITE) != 0;
        // An indefinite length on a direct member makes the enclosing group indefinite too. Deeper
        // members are stepped over here and count only for their own group.
        for (std::int32_t j = *i + 1; entries[j].descriptor != ZI_DER_END; j += zi_tmpl_skip_entry(&entries[j])) {
            if (entries[j].descriptor & ZI_DER_INDEFINITE) indefinite = true;
        }
        if ((rc = zi_tmpl_push(s, ZI_DER_PART_OPEN | id | (indefinite ? std::uint32_t{ZI_DER_INDEFINITE} : 0u), nullptr, nullptr, 0)) != 0) {
            return rc;
        }
        std::int32_t j = *i + 1;
        while (entries[j].descriptor != ZI_DER_END) {
            if ((rc = walkEntry(s, entries, &j, values)) != 0) {
                zi_tmpl_error_path(s->errorPath, sizeof s->errorPath, e.name, -1, s->errorPath);
                return rc;
            }
        }
        *i = j + 1;
        return zi_tmpl_push(s, ZI_DER_END | (sortMark(e.descriptor) ? ZI_DER_PART_SORTED : 0), nullptr, nullptr, 0);
    }
    if (isExplicitTag(e)) {
        // Remembered so that the code below can tell whether the wrapped entry pushed any parts.
        const std::int32_t opened = s->partCount;
        if ((rc = zi_tmpl_push(s, ZI_DER_PART_OPEN | id, nullptr, nullptr, 0)) != 0) return rc;
        std::int32_t j = *i + 1;
        if ((rc = walkEntry(s, entries, &j, values)) != 0) return rc;
        *i = j;
        // An optional element that produced nothing leaves no empty tag behind.
        if (s->partCount == opened + 1 && (entries[*i - 1].descriptor & ZI_DER_OPTIONAL)) {
            // Setting the count back drops the opening part; its record stays in the slot and the
            // next push reuses it.
            s->partCount = opened;
            return 0;
        }
        return zi_tmpl_push(s, ZI_DER_END, nullptr, nullptr, 0);
    }
    *i += span;
    // Reached by a constructed universal entry other than SEQUENCE or SET that lacks ZI_DER_GROUP,
    // such as 0x24, when it has neither value nor callback.
    return (e.descriptor & ZI_DER_OPTIONAL) ? 0 : ZI_DER_MISSING_VALUE;
}

}  // namespace

// The state is cleared before anything is allocated, so zi_tmpl_encoder_cleanup may run even when
// this reports that memory ran out.
int zi_tmpl_encoder_init(Z_MEM* mem, ZI_DER_ENCODER* state, ZiDerSink sink, void* user) {
    if (state == nullptr) return ZI_DER_BAD_ARGUMENT;
    std::memset(state, 0, sizeof *state);
    state->mem = mem;
    void* block = nullptr;
    if (zi_mem_alloc(mem, kGrowth * sizeof(ZI_DER_SCRATCH), &block) != 0) return ZI_DER_SCRATCH_MEMORY;
    state->scratch = static_cast<ZI_DER_SCRATCH*>(block);
    state->scratchCapacity = kGrowth;
    state->sink = sink;
    state->sinkUser = user;
    return 0;
}

void zi_tmpl_encoder_cleanup(ZI_DER_ENCODER* state) {
    if (state == nullptr) return;
    // Still set only when no sink took the encoding over. It may hold a private key, hence the
    // wipe.
    if (state->output != nullptr) zi_mem_free_wipe(state->mem, state->output, state->outputSize);
    state->output = nullptr;
    // Goes by capacity, not count: a record dropped from the count is still allocated, and slots
    // never used are null.
    for (std::int32_t i = 0; i < state->partCapacity; ++i) {
        if (state->parts[i] != nullptr) zi_mem_free(state->mem, state->parts[i]);
    }
    if (state->parts != nullptr) zi_mem_free(state->mem, state->parts);
    state->parts = nullptr;
    state->partCapacity = state->partCount = 0;
    // Has to come before the array is freed, since the list of blocks to release is in it.
    releaseScratch(state);
    if (state->scratch != nullptr) zi_mem_free(state->mem, state->scratch);
    state->scratch = nullptr;
}

// Keeps the data and extraTag pointers as given, so both must stay valid until the walk has
// written the output. Use zi_tmpl_push_copy for bytes that do not live that long.
int zi_tmpl_push(ZI_DER_ENCODER* state, std::uint32_t descriptor, const std::uint8_t* extraTag, const std::uint8_t* data,
                 std::uint32_t length) {
    if ((descriptor & 0xFF) == 31 && !(descriptor & (ZI_DER_PART_OPEN | ZI_DER_RAW)) && extraTag == nullptr) {
        return ZI_DER_BAD_ARGUMENT;
    }
    if (state->partCount == state->partCapacity) {
        void* holder = state->parts;
        const auto oldSize = static_cast<std::uint32_t>(state->partCapacity * sizeof(ZI_DER_PART*));
        const auto newSize = static_cast<std::uint32_t>((state->partCapacity + kGrowth) * sizeof(ZI_DER_PART*));
        // The added slots must be null, because a null slot is what makes the code below allocate
        // a record. The capacity limit keeps the byte sizes well inside 32 bits.
        if (state->partCapacity > 0x100000 || zi_mem_realloc_zero(state->mem, oldSize, newSize, &holder) != 0) {
            return ZI_DER_NO_MEMORY;
        }
        state->parts = static_cast<ZI_DER_PART**>(holder);
        state->partCapacity += kGrowth;
    }
    ZI_DER_PART*& part = state->parts[state->partCount];
    if (part == nullptr && zi_mem_alloc(state->mem, sizeof(ZI_DER_PART), reinterpret_cast<void**>(&part)) != 0) {
        return ZI_DER_NO_MEMORY;
    }
    *part = {data, length, descriptor, extraTag};
    ++state->partCount;
    return 0;
}

// Copies the bytes into a scratch block owned by the state, so the caller's buffer may go away
// after the call.
int zi_tmpl_push_copy(ZI_DER_ENCODER* state, std::uint32_t descriptor, const std::uint8_t* extraTag,
                      const std::uint8_t* data, std::uint32_t length) {
    if (length == 0 || data == nullptr) return zi_tmpl_push(state, descriptor, extraTag, data, length);
    void* block = nullptr;
    if (zi_mem_dup(state->mem, data, length, &block) != 0) return ZI_DER_NO_MEMORY;
    // Until the block is listed as scratch nobody else would free it. Once listed it belongs to
    // the state, even if the push below fails.
    if (addScratch(state, block, length) != 0) {
        zi_mem_free_wipe(state->mem, block, length);
        return ZI_DER_NO_MEMORY;
    }
    return zi_tmpl_push(state, descriptor, extraTag, static_cast<const std::uint8_t*>(block), length);
}

// Builds the part list, sizes it, allocates exactly that much and writes. On an early return,
// parts and scratch blocks stay in the state until cleanup.
int zi_tmpl_walk(ZI_DER_ENCODER* state, const ZI_DER_ENTRY* entries, const ZI_DER_VALUE* const* values,
                 const char** errorPath) {
    if (state == nullptr || entries == nullptr) return ZI_DER_BAD_ARGUMENT;
    state->errorPath[0] = 0;
    // The path lives inside the state, so the caller must read it before the state goes away.
    if (errorPath != nullptr) *errorPath = state->errorPath;
    std::int32_t i = 0;
    int rc = walkEntry(state, entries, &i, values);
    if (rc != 0) return rc;
    std::uint64_t total = 0;
    for (std::int32_t at = 0; at < state->partCount;) {
        std::uint64_t size = 0;
        if ((rc = measure(state, &at, &size)) != 0) return rc;
        total += size;
        if (total > kMaxLength) return ZI_DER_OVERFLOW;
    }
    if (state->output != nullptr) zi_mem_free_wipe(state->mem, state->output, state->outputSize);
    state->output = nullptr;
    state->outputSize = 0;
    // A template whose optional entry has no value can produce no octets: nothing is allocated and
    // the sink gets a null pointer with length 0.
    if (total > 0 && zi_mem_alloc(state->mem, static_cast<std::uint32_t>(total), reinterpret_cast<void**>(&state->output)) != 0) {
        return ZI_DER_NO_MEMORY;
    }
    state->outputSize = static_cast<std::uint32_t>(total);
    std::uint32_t pos = 0;
    for (std::int32_t at = 0; at < state->partCount;) {
        if ((rc = writePart(state, &at, state->output, &pos)) != 0) return rc;
    }
    // The output now has its own bytes, so the copies the parts pointed to are no longer needed.
    releaseScratch(state);
    if (state->sink != nullptr) {
        rc = state->sink(state->sinkUser, state->output, state->outputSize);
        if (rc == 0) {
            // Clearing the pointer is what keeps cleanup from freeing a block the sink now owns.
            // After a non-zero answer the block stays with the state.
            state->output = nullptr;  // the sink took the encoding over
            state->outputSize = 0;
        }
    }
    return rc;
}

// *size gets the header's length alone, also when content is written after it. With null content
// the header still announces contentLength, and only the header has to fit in capacity.
int zi_der_write_header(std::uint8_t* output, std::uint32_t* size, std::uint32_t capacity, std::uint8_t identifier,
                        const std::uint8_t* extraTag, const std::uint8_t* content, std::uint32_t contentLength) {
    if (size == nullptr) return ZI_DER_BAD_ARGUMENT;
    const std::uint32_t header = headerSize(identifier, extraTag, contentLength, false);
    *size = header;
    if (output == nullptr) return 0;
    // Added in 64 bits, since a header plus content near 4 GiB would wrap in 32.
    const std::uint64_t needed = header + (content != nullptr ? std::uint64_t{contentLength} : 0);
    if (capacity < needed) return ZI_DER_OVERFLOW;
    writeHeader(output, identifier, extraTag, contentLength, false);
    if (content != nullptr && contentLength != 0) std::memcpy(output + header, content, contentLength);
    return 0;
}

namespace {
// Stores the block in the caller's record; answering 0 makes the walk let go of it.
[[nodiscard]] int takeOver(void* user, std::uint8_t* encoding, std::uint32_t length) {
    *static_cast<ZI_DER_VALUE*>(user) = {encoding, length};
    return 0;
}
}  // namespace

int zi_tmpl_encode_alloc(Z_MEM* mem, const ZI_DER_ENTRY* entries, const void*, const ZI_DER_VALUE* const* values,
                         ZI_DER_VALUE* out) {
    if (out == nullptr) return zi_asn1_map_status(ZI_DER_BAD_ARGUMENT);
    *out = {nullptr, 0};
    ZI_DER_ENCODER state;
    int rc = zi_tmpl_encoder_init(mem, &state, takeOver, out);
    if (rc == 0) rc = zi_tmpl_walk(&state, entries, values, nullptr);
    // Runs after success as well: takeOver has the encoding by then, so this frees only the parts
    // and scratch memory.
    zi_tmpl_encoder_cleanup(&state);
    if (rc != 0 && out->data != nullptr) {
        zi_mem_free_wipe(mem, const_cast<std::uint8_t*>(out->data), out->length);
        *out = {nullptr, 0};
    }
    return zi_asn1_map_status(rc);
}

// The four structure statuses, 2053 to 2056, become one format reason. Statuses not listed, 0 and
// a callback's own codes among them, pass through unchanged.
std::int32_t zi_asn1_map_status(std::int32_t status) {
    switch (status) {
    case ZI_DER_SCRATCH_MEMORY:
    case ZI_DER_NO_MEMORY: return ZI_EC_REASON_MEMORY;
    case ZI_DER_SHORT_INPUT: return ZI_EC_REASON_SHORT;
    case ZI_DER_BAD_VALUE: return ZI_EC_REASON_FORMAT;
    case ZI_DER_OVERFLOW: return ZI_EC_REASON_LENGTH;
    case ZI_DER_BAD_ARGUMENT:
    case ZI_DER_MISSING_VALUE: return ZI_EC_REASON_ARGUMENT;
    default:
        if (status >= ZI_DER_STRUCTURE_FIRST && status <= ZI_DER_STRUCTURE_LAST) return ZI_EC_REASON_FORMAT;
        return status;
    }
}

// A separate mapping from zi_asn1_map_status: scratch memory, structure and missing value statuses
// keep their numbers here, as does 0.
std::int32_t zi_tmpl_status_to_code(std::int32_t status) {
    switch (status) {
    case ZI_DER_SHORT_INPUT: return 6;
    case ZI_DER_BAD_VALUE: return 5;
    case ZI_DER_OVERFLOW: return 10;
    case ZI_DER_NO_MEMORY: return 16;
    case ZI_DER_BAD_ARGUMENT: return 2;
    default: return status;
    }
}
