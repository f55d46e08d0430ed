/*
 * Carries a token batch file from open to close, keeping all its state in the caller's context.
 * For reading, the file is held whole in memory, and the parsers see it through a window in
 * WorkBuffer that slides forward by half a buffer; a file smaller than the buffer is first copied
 * to FileBuffer, unwrapped if need be. For writing, the format steps build text in WorkBuffer,
 * which gathers in FileBuffer, spills to a temporary file and reaches its path by a rename at
 * close. TknContextInit comes first, then any change of buffer size or wrapping, then TknOpen, the
 * records and TknClose.
 */
#include "tokenfile/TknContext.h"

#include "tokenfile/TknBase64.h"
#include "tokenfile/TknCrypto.h"
#include "tokenfile/TknFileImage.h"
#include "tokenfile/TknFormatSteps.h"
#include "tokenfile/TknStatus.h"
#include "ZEL/SecretMemory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

namespace {

constexpr int kMacBytes = 16;
constexpr char kRootName[] = "TKNBatch";
constexpr char kXmlDeclaration[] = "<?xml version=\"1.0\"?>\n";

void setDateUnset(TknDateTime* d) {
    *d = TknDateTime{};
    d->year = -1;
}

// Frees a work buffer after wiping it.
void releaseBuffer(std::uint8_t*& buffer, int size) {
    if (buffer == nullptr) return;
    // The size must be the one the buffer was allocated with: a smaller one would leave bytes
    // unwiped, a larger one would write past the end. Callers therefore release before they change
    // BufferSize.
    ZEL::secureWipe(buffer, static_cast<std::size_t>(size));
    delete[] buffer;
    buffer = nullptr;
}

void releasePath(char*& path) {
    delete[] path;
    path = nullptr;
}

char* copyPath(const std::string& s) {
    char* p = new (std::nothrow) char[s.size() + 1];
    if (p != nullptr) std::memcpy(p, s.c_str(), s.size() + 1);
    return p;
}

// Decodes each sequence to its code point, so that forms with a valid bit pattern but a forbidden
// value are refused too: overlong forms, surrogates and values above 0x10FFFF. For example, C0 AF
// passes the bit tests but decodes to 0x2F, below the 0x80 that a two-byte form must reach.
bool validUtf8(const char* s) {
    const auto* p = reinterpret_cast<const unsigned char*>(s);
    while (*p != 0) {
        int extra = 0;
        std::uint32_t cp = 0;
        if (*p < 0x80) {
            ++p;
            continue;
        }
        if ((*p & 0xE0) == 0xC0) {
            extra = 1;
            cp = *p & 0x1F;
        } else if ((*p & 0xF0) == 0xE0) {
            extra = 2;
            cp = *p & 0x0F;
        } else if ((*p & 0xF8) == 0xF0) {
            extra = 3;
            cp = *p & 0x07;
        } else {
            return false;
        }
        ++p;
        for (int i = 0; i < extra; ++i, ++p) {
            // The terminating zero fails this test as well, so a sequence cut short by the end of
            // the string is refused before anything behind it is read.
            if ((*p & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (*p & 0x3F);
        }
        const std::uint32_t minimum[] = {0, 0x80, 0x800, 0x10000};
        if (cp < minimum[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    }
    return true;
}

void keepInput(char* field, const char* input) {
    // strncpy adds no terminator when the input has 32 characters or more; the zero left in the
    // extra byte ends the text. Clearing the whole field also removes the rest of a longer earlier
    // input, and a null input leaves an empty string.
    std::memset(field, 0, kTknKeyInputLimit + 1);
    if (input != nullptr) std::strncpy(field, input, kTknKeyInputLimit);
}

// The half of the buffer by which the read window moves: 15000 bytes for the usual 30000.
int windowStep(const TknContext* ctx) { return ctx->BufferSize / 2; }

// Copies the next bytes from FileBuffer when the file is loaded there, otherwise from the image.
// The two sources report their end differently: the loaded one answers kTknErrNoMoreData, the
// image answers kTknOk with zero bytes delivered, so a caller has to look at both results.
int TknReadRaw(TknContext* ctx, std::uint8_t* destination, int count, int* delivered) {
    *delivered = 0;
    if (destination == nullptr) return kTknErrArgument;
    if (ctx->FileLoaded) {
        if (ctx->FilePosition >= ctx->LoadedLength) return kTknErrNoMoreData;
        const int n = std::min(count, ctx->LoadedLength - ctx->FilePosition);
        std::memcpy(destination, ctx->FileBuffer + ctx->FilePosition, static_cast<std::size_t>(n));
        ctx->FilePosition += n;
        *delivered = n;
        return kTknOk;
    }
    if (ctx->FileImage == nullptr) return kTknErrRead;
    int length = std::max(0, std::min(count, ctx->ImageLength - ctx->ImagePosition));
    std::memcpy(destination, ctx->FileImage + ctx->ImagePosition, static_cast<std::size_t>(length));
    ctx->ImagePosition += length;
    // Unwrapping works in place and may change the length. It gets the whole file in one piece,
    // because TknOpenFile refuses a wrapped file that is not smaller than the buffer. Bytes in
    // FileBuffer were unwrapped when they were loaded and must not pass through here again.
    if (ctx->Wrapping && length > 0) {
        const int rc = TknUnwrapBuffer(ctx, destination, &length);
        if (rc != kTknOk) return rc;
    }
    *delivered = length;
    return kTknOk;
}

void releaseImage(TknContext* ctx) {
    if (ctx->FileImage != nullptr) {
        ZEL::secureWipe(ctx->FileImage, static_cast<std::size_t>(ctx->ImageLength));
        delete[] ctx->FileImage;
    }
    ctx->FileImage = nullptr;
    ctx->ImageLength = 0;
    ctx->ImagePosition = 0;
}

// Reads the whole file into the context's image: a regular file of at most kTknMostFileBytes.
int loadImage(TknContext* ctx, const char* path) {
    ZEL::SecretBytes bytes;
    if (TknReadRegularFile(path, kTknMostFileBytes, bytes) != TknFileRead::Read) return kTknErrOpen;
    // Never empty, so an empty file still has an image to read nothing from.
    auto* image = new (std::nothrow) std::uint8_t[bytes.size() + 1];
    if (image == nullptr) return kTknErrMemory;
    if (!bytes.empty()) std::memcpy(image, bytes.data(), bytes.size());
    ctx->FileImage = image;
    ctx->ImageLength = static_cast<std::int32_t>(bytes.size());
    ctx->ImagePosition = 0;
    return kTknOk;
}

// Opens the file for reading, or a new temporary beside it for writing (mode 0600).
int TknOpenFile(TknContext* ctx, const char* path, bool forWriting) {
    if (path == nullptr || ctx->WorkBuffer == nullptr || ctx->FileBuffer == nullptr) return kTknErrArgument;
    if (!validUtf8(path)) return kTknErrOpen;
    if (forWriting) {
        releaseImage(ctx);
        // The temporary lies in the directory of the target because rename cannot move a file
        // across file systems. mkstemp replaces the six X characters in this string, so afterwards
        // it holds the real name for unlink and TempPath.
        std::string temp = std::string(path) + ".XXXXXX";
        const int fd = mkstemp(temp.data());  // created 0600, never over an existing file
        if (fd < 0) return kTknErrOpen;
        // The mode given at creation is still subject to the umask; this sets exactly read and
        // write for the owner.
        if (fchmod(fd, S_IRUSR | S_IWUSR) != 0) {
            ::close(fd);
            ::unlink(temp.c_str());
            return kTknErrOpen;
        }
        // Once this succeeds the stream owns the descriptor, so later failures call fclose and
        // must not close fd as well.
        std::FILE* f = fdopen(fd, ctx->Wrapping ? "wb" : "w");
        if (f == nullptr) {
            ::close(fd);
            ::unlink(temp.c_str());
            return kTknErrOpen;
        }
        releasePath(ctx->WritePath);
        releasePath(ctx->TempPath);
        ctx->WritePath = copyPath(path);
        ctx->TempPath = copyPath(temp);
        if (ctx->WritePath == nullptr || ctx->TempPath == nullptr) {
            std::fclose(f);
            ::unlink(temp.c_str());
            releasePath(ctx->WritePath);
            releasePath(ctx->TempPath);
            return kTknErrMemory;
        }
        ctx->FileHandle = f;
        return kTknOk;
    }
    // The file is read once: a second open of the context (the retry with a password) works
    // on the bytes the first one read.
    if (ctx->FileImage == nullptr) {
        const int rc = loadImage(ctx, path);
        if (rc != kTknOk) return rc;
    }
    ctx->ImagePosition = 0;
    int length = ctx->ImageLength;
    // FileBuffer still holds the bytes as the first open unwrapped them, so a reopen rewinds and
    // does not load them again.
    if (ctx->FileLoaded) {
        length = ctx->LoadedLength;
        ctx->FilePosition = 0;
    }
    // The limit is strict: with the usual buffer a file of 29999 bytes is loaded whole, while one
    // of 30000 is read through the moving window, or refused if it is wrapped. An empty file
    // delivers nothing and stays unloaded, and TknLoadHeader then ends with kTknErrNoMoreData.
    if (length < ctx->BufferSize) {
        if (!ctx->FileLoaded) {
            int delivered = 0;
            const int rc = TknReadRaw(ctx, ctx->FileBuffer, length, &delivered);
            if (rc != kTknOk) return rc;
            if (delivered > 0) {
                ctx->FileLoaded = 1;
                ctx->LoadedLength = delivered;
                ctx->FilePosition = 0;
            }
        }
    } else if (ctx->Wrapping) {
        return kTknErrOpen;
    }
    return kTknOk;
}

// The window from the file's current read position: -3 when the read fails, -25 when nothing came.
int fillWindow(TknContext* ctx) {
    int delivered = 0;
    if (TknReadRaw(ctx, ctx->WorkBuffer, ctx->BufferSize, &delivered) != kTknOk) return kTknErrRead;
    if (delivered == 0) return kTknErrNoMoreData;
    ctx->WindowEnd = std::min(delivered, ctx->BufferSize);
    return kTknOk;
}

int TknReadFirstWindow(TknContext* ctx) {
    ctx->WindowBase = 0;
    ctx->Position = 0;
    if (ctx->FileLoaded) {
        ctx->FilePosition = 0;
    } else if (ctx->FileImage == nullptr) {
        return kTknErrRead;
    } else {
        ctx->ImagePosition = 0;
    }
    return fillWindow(ctx);
}

// The last BufferSize bytes of the file, or all of it (a loaded file is all in memory).
int TknReadTail(TknContext* ctx) {
    ctx->WindowBase = 0;
    ctx->Position = 0;
    if (ctx->FileLoaded) {
        ctx->FilePosition = 0;
    } else {
        if (ctx->FileImage == nullptr) return kTknErrSeek;
        // An image of 100000 bytes is read from 70000 with the usual buffer. WindowBase says 0
        // although the window then holds the end of the file, so the first window has to be read
        // again before records are parsed, as TknOpen does.
        ctx->ImagePosition = std::max(0, ctx->ImageLength - ctx->BufferSize);
    }
    return fillWindow(ctx);
}

// True when the record parser stopped on the start of a record whose end is not in the window.
bool onIncompleteRecord(const TknContext* ctx) {
    // The bound comes first so that the compare stays within the window's valid bytes; a tag cut
    // off at the window's end answers false.
    return ctx->Flavour == kTknFlavourXml && ctx->Position + 5 <= ctx->WindowEnd &&
           std::memcmp(ctx->WorkBuffer + ctx->Position, "<TKN>", 5) == 0;
}

// Moves the window half a buffer forward. A record that starts in the half being dropped and
// still is not complete is longer than the window can hold: refused, never read past it.
int TknShiftWindow(TknContext* ctx) {
    const int step = windowStep(ctx);
    if (ctx->Position < step) {
        if (onIncompleteRecord(ctx)) return kTknErrFieldTooLong;
        ctx->Position = step;  // nothing before it starts a record
    }
    // With a buffer of 30000, a Position of 18000 becomes 3000 and WindowBase grows by 15000, so
    // Position still points at the same byte of the file. WindowBase changes before the read, so
    // even a shift that finds no more data counts as moved.
    std::memmove(ctx->WorkBuffer, ctx->WorkBuffer + step, static_cast<std::size_t>(step));
    ctx->Position -= step;
    ctx->WindowBase += step;
    ctx->WindowEnd = step;
    int delivered = 0;
    const int rc = TknReadRaw(ctx, ctx->WorkBuffer + step, step, &delivered) != kTknOk ? kTknErrRead
                   : delivered == 0                                                   ? kTknErrNoMoreData
                                                                                      : kTknOk;
    if (rc != kTknOk) {
        // At the end the window keeps nothing to parse: every later read ends the same way
        // instead of finding the records of the moved half again.
        ctx->Position = step;
        return rc;
    }
    // A full read ends the window at 29999 rather than 30000, a read of 4000 bytes at 19000. The
    // byte left outside is not lost: it is in the buffer, and the next shift moves it to offset
    // 14999, inside the new window.
    ctx->WindowEnd = delivered == step ? 2 * step - 1 : step + delivered;
    return kTknOk;
}

// A MAC text that does not decode to 16 bytes never matches; the compare takes constant time.
bool macMatches(const char* text, const std::uint8_t computed[kMacBytes]) {
    std::uint8_t decoded[kMacBytes];
    const int n = TknBase64Decode(decoded, kMacBytes, text, static_cast<int>(std::strlen(text)));
    // The length is tested first, so bytes that the decoder did not fill are not compared.
    return n == kMacBytes && ZEL::constantTimeEqual(decoded, computed, kMacBytes);
}

int TknLoadHeader(TknContext* ctx) {
    int rc = TknReadFirstWindow(ctx);
    if (rc != kTknOk) return rc;
    const int offset = TknDetectFlavour(ctx);
    if (offset < 0) return kTknErrMalformed;
    ctx->Position += offset;
    if (ctx->Flavour == kTknFlavourXml) {
        rc = TknParseXmlHeader(ctx);
        if (rc != kTknOk) return rc;
        // The compact flavour carries no MAC texts: the checks apply to the XML flavour.
        if (!macMatches(ctx->HeaderMAC, ctx->HeaderMacComputed)) return kTknErrHeaderMac;
    } else {
        // One character is stepped over, matching the single '#' that TknWriteStart puts before
        // compact records. RecordStart keeps the place for TknReadFirstToken.
        ctx->Position += 1;
        ctx->RecordStart = ctx->Position;
    }
    return kTknOk;
}

int TknWriteBuffered(TknContext* ctx, const std::uint8_t* text, int n) {
    // With a buffer of 30000 and 29000 bytes pending, 900 more are kept, but 1000 more would reach
    // the limit: the pending 29000 are written out first, then the new text directly, which keeps
    // the file in order.
    if (ctx->FilePosition + n < ctx->BufferSize) {
        std::memcpy(ctx->FileBuffer + ctx->FilePosition, text, static_cast<std::size_t>(n));
        ctx->FilePosition += n;
        return kTknOk;
    }
    // Wrapped output has to stay in one buffer until TknCloseFile wraps it in a single call, so a
    // wrapped batch that outgrows the buffer fails here.
    if (ctx->Wrapping || ctx->FileHandle == nullptr) return kTknErrWrite;
    const bool ok = std::fwrite(ctx->FileBuffer, 1, static_cast<std::size_t>(ctx->FilePosition), ctx->FileHandle) ==
                        static_cast<std::size_t>(ctx->FilePosition) &&
                    std::fwrite(text, 1, static_cast<std::size_t>(n), ctx->FileHandle) == static_cast<std::size_t>(n);
    ZEL::secureWipe(ctx->FileBuffer, static_cast<std::size_t>(ctx->BufferSize));
    ctx->FilePosition = 0;
    return ok ? kTknOk : kTknErrWrite;
}

// Writes what is pending and closes the file. A file opened for writing replaces the file at
// its path only when every byte reached the disk (`commit`); otherwise the temporary is removed.
int TknCloseFile(TknContext* ctx, bool commit) {
    int rc = kTknOk;
    const bool writing = ctx->OpenMode == kTknModeWrite && ctx->TempPath != nullptr;
    if (writing && ctx->FileHandle != nullptr && commit) {
        int length = ctx->FilePosition;
        if (ctx->Wrapping) rc = TknWrapBuffer(ctx, ctx->FileBuffer, &length, ctx->BufferSize);
        if (rc != kTknOk) return rc;  // the file stays open
        // fflush hands the stream's bytes to the system and fsync then forces them to disk; fsync
        // alone would miss what the stream still holds. Both come before the rename, so the path
        // does not get a name for data that is not yet stored.
        if (std::fwrite(ctx->FileBuffer, 1, static_cast<std::size_t>(length), ctx->FileHandle) !=
                static_cast<std::size_t>(length) ||
            std::fflush(ctx->FileHandle) != 0 || fsync(fileno(ctx->FileHandle)) != 0) {
            rc = kTknErrWrite;
        }
    }
    ctx->FilePosition = 0;
    // The test of `writing` stands last so that fclose runs in either mode; its failure counts
    // only for a file being written, where it can mean lost data.
    if (ctx->FileHandle != nullptr && std::fclose(ctx->FileHandle) != 0 && writing) rc = kTknErrWrite;
    ctx->FileHandle = nullptr;
    if (writing) {
        if (commit && rc == kTknOk) {
            if (std::rename(ctx->TempPath, ctx->WritePath) != 0) rc = kTknErrWrite;
        }
        if (!commit || rc != kTknOk) ::unlink(ctx->TempPath);
        releasePath(ctx->TempPath);
        releasePath(ctx->WritePath);
    }
    return rc;
}

int TknWriteStart(TknContext* ctx) {
    if (ctx->FileHandle == nullptr) return kTknErrWrite;
    int rc = TknEncryptSecret(ctx);
    if (rc != kTknOk) return rc;
    char* out = reinterpret_cast<char*>(ctx->WorkBuffer);
    if (ctx->Flavour == kTknFlavourXml) {
        const int n = std::snprintf(out, static_cast<std::size_t>(ctx->BufferSize), "%s<%s>\n", kXmlDeclaration, kRootName);
        // snprintf returns the length it needed, so a result equal to the buffer size already
        // means cut text. The declaration and root tag take 33 characters, and TknWriteXmlHeader
        // is called with Position at 33.
        if (n < 0 || n >= ctx->BufferSize) return kTknErrWrite;
        ctx->Position = n;
        rc = TknWriteXmlHeader(ctx);
        if (rc != kTknOk) return rc;
    } else {
        out[0] = '#';
        ctx->Position = 1;
    }
    rc = TknWriteBuffered(ctx, ctx->WorkBuffer, ctx->Position);
    ctx->Position = 0;
    return rc;
}

int TknWriteRecord(TknContext* ctx) {
    if (ctx->FileHandle == nullptr) return kTknErrWrite;
    // TknResetRecord leaves SeedBits at -1, so a record has to be filled anew before each write. A
    // failed format step returns before the reset and keeps the record; once the text goes to
    // TknWriteBuffered, the record is cleared whatever the result.
    if (ctx->Record.SeedBits == -1) return kTknErrRecord;
    ctx->Position = 0;
    int rc = ctx->Flavour == kTknFlavourXml ? TknFormatTokenRecord(ctx) : TknFormatCompactRecord(ctx);
    if (rc != kTknOk) return rc;
    rc = TknWriteBuffered(ctx, ctx->WorkBuffer, ctx->Position);
    TknResetRecord(ctx);
    return rc;
}

}  // namespace

// The wipe removes the previous seed, and -1 then marks numeric fields as not set, since zero can
// be a real value. FormFactor is unsigned and carries the same mark as all bits set.
void TknResetRecord(TknContext* ctx) {
    TknTokenRecord& r = ctx->Record;
    ZEL::secureWipe(&r, sizeof r);
    r.SeedBits = -1;
    setDateUnset(&r.Birth);
    setDateUnset(&r.Death);
    for (std::int32_t* f : {&r.Digits, &r.Interval, &r.Alg, &r.Mode, &r.Precision, &r.SmallWin, &r.MediumWin,
                            &r.LargeWin, &r.AddPIN, &r.LocalPIN, &r.TimeDerivedSeeds, &r.AppDerivedSeeds, &r.Keypad,
                            &r.ProtLevel, &r.Revision, &r.CopyProtection, &r.PinType}) {
        *f = -1;
    }
    r.FormFactor = 0xFFFFFFFFu;
    r.AttributeCount = 0;
}

int TknContextInit(TknContext* ctx) {
    if (ctx == nullptr) return kTknErrArgument;
    // The context is treated as raw storage: pointers it already holds are overwritten, not freed,
    // so a context in use must go through TknClose first.
    std::memset(static_cast<void*>(ctx), 0, sizeof *ctx);
    ctx->NumTokens = -1;
    setDateUnset(&ctx->DefBirth);
    setDateUnset(&ctx->DefDeath);
    // The defaults missing from this list, DefMode, DefTimeDerivedSeeds, DefAppDerivedSeeds and
    // DefCopyProtection, start at 0 instead of -1.
    for (std::int32_t* f : {&ctx->DefDigits, &ctx->DefInterval, &ctx->DefAlg, &ctx->DefPrecision, &ctx->DefSmallWin,
                            &ctx->DefMediumWin, &ctx->DefLargeWin, &ctx->DefAddPIN, &ctx->DefLocalPIN, &ctx->DefKeypad,
                            &ctx->DefProtLevel, &ctx->DefRevision, &ctx->DefPinType, &ctx->DefFormFactor}) {
        *f = -1;
    }
    TknResetRecord(ctx);
    ctx->OpenMode = kTknModeNotOpen;
    ctx->BufferSize = kTknDefaultBufferSize;
    ctx->WorkBuffer = new (std::nothrow) std::uint8_t[kTknDefaultBufferSize]();
    ctx->FileBuffer = new (std::nothrow) std::uint8_t[kTknDefaultBufferSize]();
    if (ctx->WorkBuffer == nullptr || ctx->FileBuffer == nullptr) {
        releaseBuffer(ctx->WorkBuffer, kTknDefaultBufferSize);
        releaseBuffer(ctx->FileBuffer, kTknDefaultBufferSize);
        return kTknErrMemory;
    }
    return kTknOk;
}

int TknSetBufferSize(TknContext* ctx, int size) {
    if (ctx == nullptr || size <= 0) return kTknErrArgument;
    if (size == ctx->BufferSize) return kTknOk;
    // Both new buffers must exist before an old one is touched, so a failure leaves the context as
    // it was. The old ones are wiped with the old BufferSize, which is why the new size is stored
    // after their release.
    auto* work = new (std::nothrow) std::uint8_t[static_cast<std::size_t>(size)]();
    auto* file = new (std::nothrow) std::uint8_t[static_cast<std::size_t>(size)]();
    if (work == nullptr || file == nullptr) {
        delete[] work;
        delete[] file;
        return kTknErrArgument;  // the old buffers stay
    }
    const int keep = std::min(size, ctx->BufferSize);
    if (ctx->WorkBuffer != nullptr) std::memcpy(work, ctx->WorkBuffer, static_cast<std::size_t>(keep));
    if (ctx->FileBuffer != nullptr) std::memcpy(file, ctx->FileBuffer, static_cast<std::size_t>(keep));
    releaseBuffer(ctx->WorkBuffer, ctx->BufferSize);
    releaseBuffer(ctx->FileBuffer, ctx->BufferSize);
    ctx->WorkBuffer = work;
    ctx->FileBuffer = file;
    ctx->BufferSize = size;
    ctx->Position = std::min(ctx->Position, size);
    ctx->WindowEnd = std::min(ctx->WindowEnd, size);
    ctx->FilePosition = std::min(ctx->FilePosition, size);
    return kTknOk;
}

int TknEnableWrapping(TknContext* ctx) {
    if (ctx == nullptr) return kTknErrArgument;
    // Has to be set before TknOpen, because a file opened for reading is loaded and unwrapped
    // during the open. The setting stays on until the context is initialised again.
    ctx->Wrapping = 1;
    return kTknOk;
}

int TknOpen(TknContext* ctx, const char* path, int mode, const char* keyInput1, const char* keyInput2) {
    if (ctx == nullptr) return kTknErrArgument;
    if (path == nullptr) return kTknErrNoPath;
    if (mode != kTknModeRead && mode != kTknModeWrite) return kTknErrMode;
    if (ctx->FileHandle != nullptr) {
        const int rc = TknCloseFile(ctx, false);  // an unfinished write is discarded
        if (rc != kTknOk) return rc;
    }
    int rc = TknOpenFile(ctx, path, mode == kTknModeWrite);
    if (rc != kTknOk) return rc;
    // Stored only now because the TknCloseFile call above needs the earlier mode to know that a
    // temporary must be removed.
    ctx->OpenMode = mode;
    ctx->RecordCount = 0;
    keepInput(ctx->KeyInput1, keyInput1);
    keepInput(ctx->KeyInput2, keyInput2);
    if (mode == kTknModeWrite) return kTknOk;
    rc = TknLoadHeader(ctx);
    // The header comes first because it settles the flavour. An XML batch then needs the end of
    // the file for its trailer and a return to the start for its records; a compact one is already
    // placed at its first record. If a step fails, the image is kept, so the caller can open again
    // with other key inputs.
    if (rc == kTknOk && ctx->Flavour == kTknFlavourXml) {
        rc = TknReadTail(ctx);
        if (rc == kTknOk) rc = TknParseTrailer(ctx);
        if (rc == kTknOk) rc = TknReadFirstWindow(ctx);
    }
    return rc;
}

int TknWriteToken(TknContext* ctx) {
    if (ctx == nullptr) return kTknErrArgument;
    if (ctx->OpenMode != kTknModeWrite) return kTknErrMode;
    if (ctx->RecordCount == 0) {
        const int rc = TknWriteStart(ctx);
        if (rc != kTknOk) return rc;
    }
    const int rc = TknWriteRecord(ctx);
    // Counted even when the record failed, because the start is already written and a count of 0
    // would write it again. If the start itself fails, the count stays 0 and the next call tries
    // it once more.
    ctx->RecordCount += 1;
    return rc;
}

int TknReadNextToken(TknContext* ctx) {
    if (ctx == nullptr) return kTknErrArgument;
    if (ctx->WorkBuffer == nullptr) return kTknErrArgument;
    auto parse = [ctx] {
        return ctx->Flavour == kTknFlavourXml ? TknParseTokenRecord(ctx) : TknParseCompactRecord(ctx);
    };
    int rc = parse();
    if (rc == kTknErrNoMoreData) {
        // One shift is enough for a record that fits: with the usual buffer, one lying from 20000
        // to 34000 moves to 5000 to 19000, and the window now reaches up to 29999.
        rc = TknShiftWindow(ctx);
        if (rc != kTknOk) return rc;
        rc = parse();
        // Still no end in a full window: the record is longer than the window step.
        if (rc == kTknErrNoMoreData && ctx->WindowEnd == 2 * windowStep(ctx) - 1 && onIncompleteRecord(ctx)) {
            return kTknErrFieldTooLong;
        }
    }
    if (rc != kTknOk) return rc;
    ctx->RecordCount += 1;
    // The record is already parsed and counted at this point, so on a mismatch the context still
    // holds its values and only the status tells the caller to reject them.
    if (ctx->Flavour == kTknFlavourXml && !macMatches(ctx->Record.TokenMAC, ctx->TokenMacComputed)) {
        return kTknErrTokenMac;
    }
    return kTknOk;
}

int TknReadFirstToken(TknContext* ctx) {
    if (ctx == nullptr) return kTknErrArgument;
    // RecordStart is an offset into the first window, so a window that has moved must go back
    // first. With WindowBase at 0 the start of the file is still in WorkBuffer and no read is
    // needed.
    if (ctx->WindowBase != 0) static_cast<void>(TknReadFirstWindow(ctx));
    ctx->Position = ctx->RecordStart;
    return TknReadNextToken(ctx);
}

// Reads through the records itself, so it replaces the current record, raises RecordCount and
// moves the read position. A caller who wants the records afterwards has to begin again with
// TknReadFirstToken.
int TknVerifyBatch(TknContext* ctx) {
    if (ctx == nullptr) return kTknErrArgument;
    if (ctx->Verification == nullptr) return kTknErrNoKey;
    if (ctx->Flavour != kTknFlavourXml) return kTknErrSignature;
    // Lines fed since the key was attached (records read meanwhile, an earlier check) would
    // make a good batch mismatch: the check starts over and covers exactly this read.
    int rc = TknVerifyRestart(ctx);
    if (rc == kTknOk) rc = TknReadFirstWindow(ctx);
    if (rc == kTknOk) rc = TknLoadHeader(ctx);
    if (rc == kTknOk) rc = TknReadFirstToken(ctx);
    if (rc != kTknOk) return rc;
    while (TknReadNextToken(ctx) == kTknOk) {
    }
    return TknVerifyFinal(ctx);
}

int TknClose(TknContext* ctx) {
    if (ctx == nullptr) return kTknErrArgument;
    ctx->Position = 0;
    int result = kTknOk;
    if (ctx->OpenMode == kTknModeWrite && ctx->FileHandle != nullptr) {
        int rc = kTknOk;
        // A batch closed without records still gets its start, so the trailer does not stand alone
        // in the file.
        if (ctx->RecordCount == 0) rc = TknWriteStart(ctx);
        ctx->RecordCount = std::max(ctx->RecordCount, 1);  // the start is never written twice
        if (rc == kTknOk) {
            const int trailerRc = TknWriteTrailer(ctx);
            if (trailerRc != kTknOk) return trailerRc;  // the file stays open; close may be called again
            char end[32];
            const int n = std::snprintf(end, sizeof end, "</%s>\n", kRootName);
            // The closing tag with its newline is 12 characters: in a buffer of 30000 it fits
            // behind a trailer ending at 29988, but not at 29989.
            if (ctx->Position + n > ctx->BufferSize) {
                rc = kTknErrWrite;
            } else {
                std::memcpy(ctx->WorkBuffer + ctx->Position, end, static_cast<std::size_t>(n));
                ctx->Position += n;
                rc = TknWriteBuffered(ctx, ctx->WorkBuffer, ctx->Position);
            }
        }
        // A batch that could not be written whole never replaces the file at the path.
        int closeRc = TknCloseFile(ctx, rc == kTknOk);
        if (ctx->FileHandle != nullptr) {
            static_cast<void>(TknCloseFile(ctx, false));  // the wrapping failed: discard the temporary
            closeRc = kTknErrWrite;
        }
        // The earlier failure is reported, since it is the cause; the result of closing matters
        // only when everything before it succeeded.
        result = rc != kTknOk ? rc : closeRc;
    } else if (ctx->FileHandle != nullptr) {
        result = TknCloseFile(ctx, false);
    }
    ctx->FileHandle = nullptr;
    ctx->OpenMode = kTknModeNotOpen;
    TknVerifyRelease(ctx);
    // After this both buffers are null and TknOpen answers kTknErrArgument, so the context needs
    // TknContextInit before it is used again.
    releaseBuffer(ctx->WorkBuffer, ctx->BufferSize);
    releaseBuffer(ctx->FileBuffer, ctx->BufferSize);
    releasePath(ctx->WritePath);
    releasePath(ctx->TempPath);
    releaseImage(ctx);
    // The keys, secrets and seed are stored inside the caller's context, not in the buffers freed
    // above, so they would outlive the close without these wipes.
    ZEL::secureWipe(ctx->KeyInput1, sizeof ctx->KeyInput1);
    ZEL::secureWipe(ctx->KeyInput2, sizeof ctx->KeyInput2);
    ZEL::secureWipe(ctx->BatchSecret, sizeof ctx->BatchSecret);
    ZEL::secureWipe(ctx->BatchEncryptKey, sizeof ctx->BatchEncryptKey);
    ZEL::secureWipe(ctx->BatchMacKey, sizeof ctx->BatchMacKey);
    ZEL::secureWipe(ctx->TokenEncryptKey, sizeof ctx->TokenEncryptKey);
    ZEL::secureWipe(ctx->TokenMacKey, sizeof ctx->TokenMacKey);
    ZEL::secureWipe(&ctx->Record, sizeof ctx->Record);
    ZEL::secureWipe(ctx->BatchAttributeValues, sizeof ctx->BatchAttributeValues);
    return result;
}
