// The C-file stream ("FILE pointer"): reads and writes a buffered C file, opened by name
// or handed over open. It sets no retry flags: a file either gives bytes or it does not.

#include "z_bio.h"

#include <cstdio>
#include <cstring>
#include <string>


namespace {

std::FILE* fileOf(const Z_BIO* stream) { return static_cast<std::FILE*>(stream->methodData); }

// Both fields are reset after the close, so a second call finds init at 0 and does not close the
// same FILE again.
void closeHeld(Z_BIO* stream) {
    if (stream->init != 0 && fileOf(stream) != nullptr) std::fclose(fileOf(stream));
    stream->methodData = nullptr;
    stream->init = 0;
}

int fileCreate(Z_BIO* stream) {
    // While init is 0 the generic read, write and gets refuse the stream; opening or handing over
    // a file raises it.
    stream->init = 0;
    stream->num = 0;
    stream->methodData = nullptr;
    return 1;
}

int fileDestroy(Z_BIO* stream) {
    if (stream == nullptr) return 0;
    // With the close flag at 0 the FILE belongs to someone else, so it stays open and the stream's
    // fields stay as they are.
    if (stream->shutdown == 0) return 1;
    closeHeld(stream);
    return 1;
}

int fileRead(Z_BIO* stream, std::uint8_t* out, std::int32_t length) {
    if (stream->init == 0 || out == nullptr || length <= 0) return 0;
    // An item size of 1 makes fread's answer a byte count. It may be short, and 0 stands for end
    // of file and for an error alike.
    return static_cast<int>(std::fread(out, 1, static_cast<std::size_t>(length), fileOf(stream)));
}

int fileWrite(Z_BIO* stream, const std::uint8_t* data, std::int32_t length) {
    if (stream->init == 0 || data == nullptr || length <= 0) return 0;
    // The whole length goes out as a single item, so the answer is all or nothing: length when
    // fwrite reports 1, otherwise 0 and never a partial count.
    return std::fwrite(data, static_cast<std::size_t>(length), 1, fileOf(stream)) == 1 ? length : 0;
}

int filePuts(Z_BIO* stream, const char* text) {
    if (text == nullptr) return 0;
    return fileWrite(stream, reinterpret_cast<const std::uint8_t*>(text), static_cast<std::int32_t>(std::strlen(text)));
}

int fileGets(Z_BIO* stream, char* buffer, std::int32_t size) {
    if (buffer == nullptr || size <= 0) return 0;
    // The buffer becomes an empty text first, so the caller has a terminated string even when the
    // stream has no file or fgets finds no more data.
    buffer[0] = 0;
    if (stream->init == 0 || std::fgets(buffer, size, fileOf(stream)) == nullptr) return 0;
    // fgets keeps the line feed, so a line "ab" with its line feed counts as 3.
    return static_cast<int>(std::strlen(buffer));
}

// Opening for commands 108 and 136: a file held under the close flag is closed first.
std::int64_t openFile(Z_BIO* stream, std::int64_t number, const char* name, const char* mode) {
    // This must come before the new flag is stored: the old flag decides about the old file, the
    // new one about the file opened below.
    if (stream->shutdown != 0) closeHeld(stream);
    // Bit 0 is the close flag; command 108 carries its opening mode in other bits of the same
    // number.
    stream->shutdown = static_cast<std::int32_t>(number & 1);
    if (name == nullptr || mode == nullptr) return 0;
    std::FILE* file = std::fopen(name, mode);
    if (file == nullptr) return 0;
    stream->methodData = file;
    stream->init = 1;
    return 1;
}

// A wide text (UTF-32 on Linux) as the UTF-8 bytes file names and modes are made of.
std::string narrowed(const wchar_t* text) {
    std::string out;
    // A null text gives an empty string, the same as a text without characters.
    for (; text != nullptr && *text != 0; ++text) {
        auto c = static_cast<std::uint32_t>(*text);
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            // U+00E9 comes out as C3 A9: 0xE9 >> 6 is 3, and the low six bits are 0x29.
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            // U+20AC comes out as E2 82 AC, its bits split four, six and six.
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | ((c >> 18) & 0x07));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// The mode text of command 108's bits; empty when they name no way of opening.
std::string modeOf(std::int64_t bits) {
    std::string mode;
    // Append is tested first and so wins over the write bit; the read bit then only adds the "+".
    if (bits & Z_BIO_OPEN_APPEND) {
        mode = (bits & Z_BIO_OPEN_READ) ? "a+" : "a";
    } else if ((bits & Z_BIO_OPEN_READ) && (bits & Z_BIO_OPEN_WRITE)) {
        // "r+" needs an existing file and keeps its content, whereas "w" below creates the file or
        // cuts it to nothing.
        mode = "r+";
    } else if (bits & Z_BIO_OPEN_WRITE) {
        mode = "w";
    } else if (bits & Z_BIO_OPEN_READ) {
        mode = "r";
    } else {
        return mode;
    }
    // On Linux text and binary files read alike; the letter is kept for the mode text.
    mode += (bits & Z_BIO_OPEN_TEXT) ? "t" : "b";
    return mode;
}

std::int64_t fileCtrl(Z_BIO* stream, std::int32_t command, std::int64_t number, void* argument) {
    std::FILE* file = fileOf(stream);
    switch (command) {
    case Z_BIO_CTRL_RESET:
    case Z_BIO_CTRL_SEEK:
        if (file == nullptr) return -1;
        // Reset shares the seek path and also takes its offset from number, so it rewinds only
        // when number is 0. fseek answers 0 on success, which is turned into 1.
        return std::fseek(file, static_cast<long>(number), SEEK_SET) == 0 ? 1 : -1;
    // feof turns non-zero only after a read has run into the end, not when the last byte has just
    // been delivered.
    case Z_BIO_CTRL_EOF: return file != nullptr ? std::feof(file) : 0;
    case Z_BIO_CTRL_POSITION:
    case Z_BIO_CTRL_TELL: return file != nullptr ? std::ftell(file) : -1;
    case Z_BIO_CTRL_GET_CLOSE: return stream->shutdown;
    case Z_BIO_CTRL_SET_CLOSE: stream->shutdown = static_cast<std::int32_t>(number & 1); return 1;
    case Z_BIO_CTRL_FLUSH:
        if (file == nullptr) return -1;
        return std::fflush(file) == 0 ? 1 : -1;
    case Z_BIO_CTRL_DUPLICATE: return 1;
    case Z_BIO_CTRL_SET_FILE:
        // Lets go of the earlier file under the earlier close flag, so it has to precede the three
        // assignments that follow.
        fileDestroy(stream);
        stream->methodData = argument;
        stream->init = 1;
        stream->shutdown = static_cast<std::int32_t>(number & 1);
        // Linux files have no translation mode: text and binary (bit 0x10) read alike.
        return 1;
    case Z_BIO_CTRL_GET_FILE:
        if (argument != nullptr) *static_cast<std::FILE**>(argument) = file;
        return 1;
    case Z_BIO_CTRL_OPEN_BITS: {
        const std::string mode = modeOf(number);
        // Bits without an opening mode are refused before openFile runs, so the file held so far
        // and its close flag stay untouched.
        if (mode.empty()) return 0;
        return openFile(stream, number, static_cast<const char*>(argument), mode.c_str());
    }
    case Z_BIO_CTRL_OPEN: {
        const auto* pair = static_cast<const ZI_BIO_FILE_NAME*>(argument);
        if (pair == nullptr) return 0;
        return openFile(stream, number, pair->name, pair->mode);
    }
    case Z_BIO_CTRL_OPEN_WIDE: {
        // The earlier file is let go before the argument is checked: if it was held under the
        // close flag, a failed open leaves the stream without a file.
        fileDestroy(stream);
        stream->shutdown = static_cast<std::int32_t>(number & 1);
        const auto* pair = static_cast<const ZI_BIO_WIDE_FILE_NAME*>(argument);
        if (pair == nullptr || pair->name == nullptr || pair->mode == nullptr) return 0;
        // The two narrowed strings are temporaries that live until fopen has returned, so their
        // character pointers hold for the call.
        std::FILE* opened = std::fopen(narrowed(pair->name).c_str(), narrowed(pair->mode).c_str());
        if (opened == nullptr) return 0;
        stream->methodData = opened;
        stream->init = 1;
        return 1;
    }
    default: return 0;
    }
}

constexpr Z_BIO_METHOD kFileMethod = {
    Z_BIO_TYPE_FILE, "FILE pointer", fileWrite, fileRead, filePuts, fileGets, fileCtrl, fileCreate, fileDestroy,
};

}  // namespace

const Z_BIO_METHOD* zi_bio_file_method() { return &kFileMethod; }

Z_BIO* Z_BIO_new_file(Z_MEM* mem, const char* name, const char* mode) {
    Z_BIO* stream = Z_BIO_new(&kFileMethod, mem);
    if (stream == nullptr) return nullptr;
    ZI_BIO_FILE_NAME pair{name, mode};
    // The number 1 sets the close flag, so releasing the stream also closes the file. When opening
    // fails no FILE is held, and only the stream has to be released.
    if (Z_BIO_ctrl(stream, Z_BIO_CTRL_OPEN, 1, &pair) == 0) {
        Z_BIO_free(stream);
        return nullptr;
    }
    return stream;
}
