/*
 * Builds token files with predictable content for the tests and repairs their MACs after a test
 * has edited the text. Random bytes are drawn from a chosen list while a ChosenEntropy object
 * lives, so the secret needed to derive the MAC keys again is known. A test writes a batch,
 * changes the file as a string, and reseals the header or a record so that the edit itself is
 * examined and not a stale MAC.
 */
#include "TknFileFixture.h"

#include "tokenfile/TknAccessors.h"
#include "tokenfile/TknBase64.h"
#include "tokenfile/TknCrypto.h"
#include "tokenfile/TknFormatConstants.h"
#include "tokenfile/TknStatus.h"
#include "tokenfile/TknXmlTree.h"

#include <gtest/gtest.h>

#include <cstring>

namespace tkn_test {

// EXPECT and not ASSERT, because a fatal assertion returns from its function and cannot be used in
// a constructor.
Context::Context() { EXPECT_EQ(TknContextInit(ctx.get()), kTknOk); }

// The hook keeps a pointer to this object, so it must stay at its address while registered. The
// destructor clears the hook and does not bring back an earlier source, so these objects should
// not be nested.
ChosenEntropy::ChosenEntropy(std::vector<std::uint8_t> bytes) : m_bytes(std::move(bytes)) {
    TknSetEntropySource(&ChosenEntropy::draw, this);
}
ChosenEntropy::~ChosenEntropy() { TknSetEntropySource(nullptr, nullptr); }

// Planned failures come first and use up no bytes. After the last byte the list starts again: with
// 16 bytes, the 17th drawn equals the first. The list must not be empty, since its size is the
// divisor.
int ChosenEntropy::draw(std::uint8_t* out, int count, void* self) {
    auto* me = static_cast<ChosenEntropy*>(self);
    if (me->m_failures > 0) {
        --me->m_failures;
        return 1;
    }
    for (int i = 0; i < count; ++i) out[i] = me->m_bytes[me->m_next++ % me->m_bytes.size()];
    return 0;
}

std::vector<std::uint8_t> chosenSecret() {
    std::vector<std::uint8_t> s(16);
    for (int i = 0; i < 16; ++i) s[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(0x30 + 7 * i);
    return s;
}

// A failed ASSERT leaves only this function, so the calling test goes on unless it checks for
// fatal failures.
void writeXmlBatch(const std::filesystem::path& path, int count) {
    ChosenEntropy entropy(chosenSecret());
    Context c;
    ASSERT_EQ(TknOpen(c.get(), path.c_str(), kTknModeWrite, "pass", nullptr), kTknOk);
    ASSERT_EQ(TknSetFlavour(c.get(), kTknFlavourXml), kTknOk);
    ASSERT_EQ(TknSetName(c.get(), "Batch38"), kTknOk);
    ASSERT_EQ(TknSetDefDigits(c.get(), 6), kTknOk);
    std::uint8_t seed[256];
    for (int i = 0; i < count; ++i) {
        ASSERT_EQ(TknSetSN(c.get(), ("SN" + std::to_string(i)).c_str()), kTknOk);
        for (int j = 0; j < 256; ++j) seed[j] = static_cast<std::uint8_t>(i + j);
        ASSERT_EQ(TknSetSeed(c.get(), seed, 128), kTknOk);
        ASSERT_EQ(TknWriteToken(c.get()), kTknOk);
    }
    ASSERT_EQ(TknClose(c.get()), kTknOk);
}

// The result includes both tags. Only a start tag without attributes matches, and an element that
// is absent or not closed gives an empty string.
std::string elementText(const std::string& file, const std::string& name, std::size_t from) {
    const std::size_t start = file.find("<" + name + ">", from);
    if (start == std::string::npos) return {};
    const std::string close = "</" + name + ">";
    const std::size_t end = file.find(close, start);
    if (end == std::string::npos) return {};
    return file.substr(start, end + close.size() - start);
}

namespace {

// Parses [start, end) of the file, computes the MAC under the key derived for `purpose` from
// the tree's `textPath`, and puts "<macName>...</macName>" in place of the old MAC line.
std::string reseal(std::string file, std::size_t start, std::size_t end, const char* macName, const char* purpose,
                   const char* textPath, const std::uint8_t* constant, const std::vector<std::uint8_t>& secret) {
    const std::string macOpen = std::string("<") + macName + ">";
    const std::string macClose = std::string("</") + macName + ">";
    const std::size_t macAt = file.find(macOpen, start);
    if (macAt != std::string::npos && macAt < end) {
        // The whole line is erased, so the MAC must stand on a line of its own. It goes before the
        // parse, which keeps the old value out of the new MAC, and end moves back by the same
        // length.
        std::size_t lineStart = file.rfind('\n', macAt) + 1;
        const std::size_t lineEnd = file.find('\n', macAt) + 1;
        file.erase(lineStart, lineEnd - lineStart);
        end -= lineEnd - lineStart;
    }
    TknXmlTreePtr tree = TknXmlNewTree();
    EXPECT_EQ(TknXmlParse(tree.get(), file.data() + start, static_cast<int>(end - start)), kTknOk);
    char text[64] = {};
    static_cast<void>(TknXmlGetText(tree.get(), textPath, text, 48));
    std::uint8_t key[16];
    EXPECT_EQ(TknDeriveKey(key, purpose, text, secret.data(), constant), kTknOk);
    std::uint8_t mac[16];
    EXPECT_EQ(TknComputeMac(tree.get(), mac, key, constant), kTknOk);
    char encoded[33] = {};
    static_cast<void>(TknBase64Encode(encoded, 32, mac, 16));
    // Searching back from the closing tag finds the start of its line, so the new MAC becomes the
    // last child.
    const std::size_t closeLine = file.rfind('\n', end) + 1;
    file.insert(closeLine, "        " + macOpen + encoded + macClose + "\n");
    return file;
}

}  // namespace

std::string resealHeader(std::string file, const std::vector<std::uint8_t>& secret) {
    const std::size_t start = file.find("<TKNHeader>");
    const std::size_t end = file.find("</TKNHeader>");
    return reseal(std::move(file), start, end, "HeaderMAC", "BatchMAC", "TKNHeader.Name", kTknBatchMacConstant, secret);
}

// The key depends on TKN.SN, so a changed serial number also changes the key. Offsets found
// earlier behind this record may no longer fit the returned text.
std::string resealRecord(std::string file, std::size_t recordStart, const std::vector<std::uint8_t>& secret) {
    const std::size_t end = file.find("</TKN>", recordStart);
    return reseal(std::move(file), recordStart, end, "TokenMAC", "TokenMAC", "TKN.SN", kTknTokenMacConstant, secret);
}

}  // namespace tkn_test
