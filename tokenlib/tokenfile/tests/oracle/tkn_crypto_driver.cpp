// The library's side of the comparison with the second implementation (compare.py): one
// request per input line, operation name and hexadecimal arguments ("-" for none), one line
// of hexadecimal results back.

#include "tokenfile/Aes128.h"
#include "tokenfile/TknBase64.h"
#include "tokenfile/TknContext.h"
#include "tokenfile/TknCrypto.h"
#include "tokenfile/TknStatus.h"
#include "tokenfile/TknXmlTree.h"

#include <cstdint>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// A lone "-" gives an empty vector. The loop needs a full pair, so with five digits it stops after
// two bytes. std::stoi throws when a pair does not start with a hexadecimal digit.
Bytes fromHex(const std::string& hex) {
    Bytes out;
    if (hex == "-") return out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// The string keeps its length even with zero bytes inside. Callers that pass c_str() on hand over
// only the part before the first zero byte.
std::string text(const std::string& hex) {
    Bytes b = fromHex(hex);
    return std::string(b.begin(), b.end());
}

// The high half of each byte comes first, so 0xa7 gives digits[10] and digits[7], "a7". An empty
// result becomes "-", the same mark fromHex accepts, so that every value stays a visible word on
// the output line.
std::string toHex(const std::uint8_t* data, std::size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
        out += digits[data[i] >> 4];
        out += digits[data[i] & 15];
    }
    return out.empty() ? "-" : out;
}
std::string toHex(const Bytes& b) { return toHex(b.data(), b.size()); }
std::string toHex(const std::string& s) { return toHex(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()); }

// Clearing the whole field first removes what an earlier request left in the shared context. At
// most size - 1 bytes are copied, so the last byte stays zero as terminator: a 10-character value
// in an 8-byte field keeps its first 7.
void setField(char* field, std::size_t size, const std::string& value) {
    std::memset(field, 0, size);
    std::memcpy(field, value.data(), std::min(value.size(), size - 1));
}

// Takes the rest of the line as arguments, by position, so a request must carry all those listed
// beside its operation. Most failures come back as text starting with "error" in place of the
// result, which keeps one output line per request.
std::string run(std::istringstream& in, const std::string& op, TknContext* ctx) {
    std::vector<std::string> a;
    for (std::string s; in >> s;) a.push_back(s);
    std::uint8_t out[16];
    if (op == "mac") {  // key iv pieces...
        Aes128Scope aes;
        Bytes key = fromHex(a[0]), iv = fromHex(a[1]);
        // Each step runs only while rc is still 0, so the first failure skips the rest and its
        // code is the one reported.
        int rc = aes.start(key.data());
        if (rc == 0) rc = Aes128SetIv(aes.get(), iv.data());
        if (rc == 0) rc = Aes128Reset(aes.get());
        // Every remaining argument is fed as its own update, so the same message can be sent cut
        // at different points and must give the same MAC.
        for (std::size_t i = 2; i < a.size() && rc == 0; ++i) {
            Bytes piece = fromHex(a[i]);
            // An empty piece ("-") may have a null data(). The out buffer then stands in as a
            // valid pointer, and with length 0 none of its bytes belong to the message.
            rc = Aes128MacUpdate(aes.get(), piece.data() != nullptr ? piece.data() : out, static_cast<int>(piece.size()));
        }
        if (rc == 0) rc = Aes128MacFinal(aes.get(), out);
        return rc == 0 ? toHex(out, 16) : "error " + std::to_string(rc);
    }
    if (op == "ctr") {  // key counter data
        Aes128Scope aes;
        Bytes key = fromHex(a[0]), counter = fromHex(a[1]), data = fromHex(a[2]);
        int rc = aes.start(key.data());
        // The data buffer is both input and output. The counter is printed after the call too, so
        // the comparison also covers the state in which the call leaves it.
        if (rc == 0) rc = Aes128Ctr(aes.get(), data.data(), static_cast<int>(data.size()), counter.data());
        return rc == 0 ? toHex(data) + " " + toHex(counter) : "error " + std::to_string(rc);
    }
    if (op == "b64e") {  // capacity data
        const int capacity = std::stoi(a[0]);
        Bytes data = fromHex(a[1]);
        // The buffer has one character more than the capacity given to the encoder, and only the n
        // characters it reports are returned. A count of 0 prints as "-".
        std::string chars(static_cast<std::size_t>(capacity) + 1, '\0');
        const int n = TknBase64Encode(chars.data(), capacity, data.data(), static_cast<int>(data.size()));
        return toHex(chars.substr(0, static_cast<std::size_t>(n)));
    }
    if (op == "b64d") {  // capacity text
        const int capacity = std::stoi(a[0]);
        std::string t = text(a[1]);
        // The extra byte keeps the vector non-empty, and so its pointer valid, even when the
        // requested capacity is 0.
        Bytes bytes(static_cast<std::size_t>(capacity) + 1);
        const int n = TknBase64Decode(bytes.data(), capacity, t.data(), static_cast<int>(t.size()));
        bytes.resize(static_cast<std::size_t>(n));
        return toHex(bytes);
    }
    if (op == "derive") {  // purpose text key constant
        Bytes key = fromHex(a[2]), constant = fromHex(a[3]);
        // The strings made by text() live until the end of this full expression, so their c_str()
        // pointers hold for the whole call but must not be kept after it.
        const int rc = TknDeriveKey(out, text(a[0]).c_str(), text(a[1]).c_str(), key.data(), constant.data());
        return rc == 0 ? toHex(out, 16) : "error " + std::to_string(rc);
    }
    if (op == "batchkeys" || op == "tokenkeys") {  // secret name-or-serial
        Bytes secret = fromHex(a[0]);
        // Exactly 16 bytes are copied, so the secret argument must supply at least that many.
        std::memcpy(ctx->BatchSecret, secret.data(), 16);
        const bool batch = op == "batchkeys";
        // The second argument goes where the chosen level expects it: the batch name for
        // batchkeys, the serial number for tokenkeys. The same flag later selects the level and
        // the pair of keys printed.
        if (batch) {
            setField(ctx->Name, sizeof ctx->Name, text(a[1]));
        } else {
            setField(ctx->Record.SN, sizeof ctx->Record.SN, text(a[1]));
        }
        const int rc = TknDeriveKeys(ctx, batch ? TknKeyLevel::Batch : TknKeyLevel::Token);
        if (rc != 0) return "error " + std::to_string(rc);
        return batch ? toHex(ctx->BatchEncryptKey, 16) + " " + toHex(ctx->BatchMacKey, 16)
                     : toHex(ctx->TokenEncryptKey, 16) + " " + toHex(ctx->TokenMacKey, 16);
    }
    if (op == "secretkey" || op == "encsecret" || op == "decsecret") {
        // secretkey: in1 in2 origin dest name; encsecret: secret in1 in2 origin dest name;
        // decsecret: text in1 in2 origin dest name
        const std::size_t base = op == "secretkey" ? 0 : 1;
        // base skips the leading secret or text of encsecret and decsecret. With secretkey the
        // name is a[4], with the other two it is a[5].
        setField(ctx->KeyInput1, sizeof ctx->KeyInput1, text(a[base]));
        setField(ctx->KeyInput2, sizeof ctx->KeyInput2, text(a[base + 1]));
        setField(ctx->Origin, sizeof ctx->Origin, text(a[base + 2]));
        setField(ctx->Dest, sizeof ctx->Dest, text(a[base + 3]));
        setField(ctx->Name, sizeof ctx->Name, text(a[base + 4]));
        if (op == "secretkey") {
            const int rc = TknDeriveSecretKey(ctx, out, ctx->KeyInput1, ctx->KeyInput2);
            return rc == 0 ? toHex(out, 16) : "error " + std::to_string(rc);
        }
        if (op == "encsecret") {
            Bytes secret = fromHex(a[0]);
            // The secret travels through the context: its 16 bytes go into BatchSecret, and the
            // encrypted form is read back from ctx->Secret as terminated text.
            std::memcpy(ctx->BatchSecret, secret.data(), 16);
            const int rc = TknEncryptSecret(ctx);
            return rc == 0 ? toHex(std::string(ctx->Secret)) : "error " + std::to_string(rc);
        }
        // Without this, a secret left by an earlier request could pass for the result of the
        // decryption.
        std::memset(ctx->BatchSecret, 0, 16);
        setField(ctx->Secret, sizeof ctx->Secret, text(a[0]));
        const int rc = TknDecryptSecret(ctx);
        return rc == 0 ? toHex(ctx->BatchSecret, 16) : "error " + std::to_string(rc);
    }
    if (op == "encvalue") {  // capacity data key A B
        const int capacity = std::stoi(a[0]);
        Bytes data = fromHex(a[1]), key = fromHex(a[2]);
        std::string chars(static_cast<std::size_t>(capacity) + 1, '\0');
        // Unlike b64e, this call is given the full buffer size, capacity + 1, rather than the
        // capacity itself.
        const int n = TknEncryptValue(chars.data(), capacity + 1, data.data(), static_cast<int>(data.size()), key.data(),
                                      text(a[3]).c_str(), text(a[4]).c_str());
        return toHex(chars.substr(0, static_cast<std::size_t>(n)));
    }
    if (op == "decvalue") {  // capacity text key A B
        const int capacity = std::stoi(a[0]);
        Bytes key = fromHex(a[2]);
        // Here the buffer is exactly as large as the capacity passed on, and is then cut to the n
        // bytes reported.
        Bytes bytes(static_cast<std::size_t>(capacity));
        const int n = TknDecryptValue(bytes.data(), capacity, text(a[1]).c_str(), key.data(), text(a[3]).c_str(),
                                      text(a[4]).c_str());
        bytes.resize(static_cast<std::size_t>(n));
        return toHex(bytes);
    }
    if (op == "treemac") {  // key iv then level,namehex,texthex per element in document order
        Bytes key = fromHex(a[0]), iv = fromHex(a[1]);
        TknXmlTreePtr tree = TknXmlNewTree();
        for (std::size_t i = 2; i < a.size(); ++i) {
            // An item such as "2,6162,-" means level 2, name "ab", empty text. Before the element
            // is added, open ones are closed until the tree's level is below the requested one: at
            // level 2 with another 2 coming, the loop closes down to 1, which makes the new
            // element a sibling. Items must therefore come in document order.
            std::istringstream item(a[i]);
            std::string level, name, value;
            std::getline(item, level, ',');
            std::getline(item, name, ',');
            std::getline(item, value, ',');
            while (tree->level >= std::stoi(level)) static_cast<void>(TknXmlCloseElement(tree.get()));
            if (TknXmlAddElement(tree.get(), text(name).c_str()) != 0) return "error add";
            if (TknXmlSetText(tree.get(), text(value).c_str()) != 0) return "error text";
        }
        const int rc = TknComputeMac(tree.get(), out, key.data(), iv.data());
        return rc == 0 ? toHex(out, 16) : "error " + std::to_string(rc);
    }
    if (op == "scramble") {
        Bytes block = fromHex(a[0]);
        // Works in place, so the block printed is the argument buffer itself.
        TknScrambleWords(block.data());
        return toHex(block);
    }
    return "error unknown";
}

}  // namespace

int main() {
    // One context serves all requests, so fields set by one line are still there for the next
    // unless that operation overwrites them.
    TknContext ctx;
    if (TknContextInit(&ctx) != 0) return 2;
    for (std::string line; std::getline(std::cin, line);) {
        std::istringstream in(line);
        std::string op;
        in >> op;
        // The flush sends each answer at once, so a caller on a pipe can wait for it before
        // writing its next request.
        std::cout << run(in, op, &ctx) << '\n' << std::flush;
    }
    return TknClose(&ctx) == 0 ? 0 : 2;
}
