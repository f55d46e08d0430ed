// Decoding and writing back revocation lists: the vectors package's lists and the PKITS lists
// against Python's reading of the same bytes, malformed input, and the field and entry queries.

#include "CrlFixture.h"

#include "z_err.h"
#include "z_oid.h"

#include <algorithm>
#include <filesystem>
#include <map>

namespace zel::test {
namespace {

namespace fs = std::filesystem;

// Collects the paths of the lists to compare: from the custom directory only files whose name
// starts with crl_, since other vectors may lie beside them, and from the PKITS directory every
// entry.
std::vector<std::string> listFiles() {
    std::vector<std::string> files;
    for (const auto& e : fs::directory_iterator(vectorsRoot() / "x509/custom")) {
        const std::string name = e.path().filename().string();
        // rfind with start position 0 can match only at the front, so this is a prefix test that
        // does not search the rest of the name.
        if (name.rfind("crl_", 0) == 0) files.push_back(e.path().string());
    }
    for (const auto& e : fs::directory_iterator(vectorsRoot() / "x509/PKITS_data/crls")) files.push_back(e.path().string());
    // Directory iteration has no defined order; sorting makes the runs and their failure output
    // repeatable.
    std::sort(files.begin(), files.end());
    return files;
}

// Each arc is stored in base 128, high group first, with the top bit set on all but its last
// octet. For example 86 48 gives 6 * 128 + 72 = 840. Empty content gives an empty string, and an
// arc whose last octet is missing is left out.
std::string oidText(const Bytes& content) {
    // Dotted text of OID content, to compare with Python's dotted string.
    std::string out;
    std::uint64_t value = 0;
    bool first = true;
    for (std::uint8_t b : content) {
        value = (value << 7) | (b & 0x7F);
        if (b & 0x80) continue;
        if (first) {
            // The first value packs two arcs as 40 * top + second, and top is at most 2. So 0x2A =
            // 42 gives 1.2, and 0x55 = 85 gives 2.5; values from 80 up all belong to top arc 2,
            // however large.
            const std::uint64_t top = value < 40 ? 0 : value < 80 ? 1 : 2;
            out = std::to_string(top) + "." + std::to_string(value - 40 * top);
            first = false;
        } else {
            out += "." + std::to_string(value);
        }
        value = 0;
    }
    return out;
}

// The one list Python reads whose signature BIT STRING declares an unused bit: path
// validation reads it in order to refuse it, and it goes back out as it came.
constexpr const char* kSignatureWithUnusedBits = "BadCRLSignatureCACRL.crl";

using CrlCodecTest = CrlTest;

// Runs the Python oracle once for all files and compares line by line. The words of a line are:
// name, whether Python read the list, the DER, then for lists it read the signed part, signature,
// issuer, entry count, serials, whether there is a next update, and the outer signature algorithm.
TEST_F(CrlCodecTest, ListsPythonReadsDecodeToItsFieldsAndWriteBackByteForByte) {
    const std::vector<std::string> files = listFiles();
    // Guards against passing on a missing or half-empty vectors directory, where the loop would
    // have little or nothing to check.
    ASSERT_GT(files.size(), 150u);
    std::vector<std::string> args = {"describe"};
    args.insert(args.end(), files.begin(), files.end());
    const std::vector<std::string> lines = splitOn(crlOracle(args), '\n');
    ASSERT_EQ(lines.size(), files.size());
    int readByPython = 0;
    for (const std::string& line : lines) {
        const std::vector<std::string> w = words(line);
        // A refused list has only the first three words; the full ten are demanded further down,
        // once Python is known to have read it.
        ASSERT_GE(w.size(), 3u);
        SCOPED_TRACE(w[0]);
        const Bytes der = fromHex(w[2]);
        for (std::int32_t keep : {0, 1}) {
            ZEL::UniquePtr<Z_CRL> holder;
            const int rc = decodeCrl(der, holder, keep);
            if (w[1] == "0") {
                // Python refuses it: we may read it or refuse it, but with a code, and what we
                // read goes back out as it came.
                if (rc == 0) {
                    EXPECT_EQ(encodedCrl(holder.get()), der);
                }
                continue;
            }
            ASSERT_EQ(w.size(), 10u);
            ASSERT_EQ(rc, 0);
            EXPECT_EQ(encodedCrl(holder.get()), der);
            EXPECT_EQ(toHex(info(holder.get(), Z_CRL_INFO_TO_BE_SIGNED)), w[3]);
            EXPECT_EQ(toHex(info(holder.get(), Z_CRL_INFO_SIGNATURE)), w[4]);
            EXPECT_EQ(toHex(info(holder.get(), Z_CRL_INFO_ISSUER)), w[5]);
            std::int32_t count = -1;
            ASSERT_EQ(zi_crl_get_revoked_count(holder.get(), &count), 0);
            EXPECT_EQ(std::to_string(count), w[6]);
            // A dash stands for no serials, so the columns after it keep their places; it must not
            // be taken for a serial.
            const std::vector<std::string> serials = w[7] == "-" ? std::vector<std::string>{} : splitOn(w[7], ',');
            ASSERT_EQ(serials.size(), static_cast<std::size_t>(count));
            Zi_CRL_ENTRY entry{};
            for (std::int32_t i = 0; i < count; ++i) {
                ASSERT_EQ(zi_crl_get_entry(holder.get(), i, &entry), 0);
                Z_DATA serial{};
                ASSERT_EQ(zi_crl_entry_get_info(&entry, Z_CRL_ENTRY_SERIAL, &serial), 0);
                EXPECT_EQ(toHex(serial.data, serial.length), serials[static_cast<std::size_t>(i)]) << i;
            }
            static_cast<void>(zi_crl_entry_clear(&entry));
            Z_CRL_TIME_ITEM next{};
            // The next update is optional, so the return code itself is the answer: success means
            // present.
            EXPECT_EQ(Z_CRL_get_info(holder.get(), Z_CRL_INFO_NEXT_UPDATE, &next) == 0 ? "1" : "0", w[8]);
            // The list answers an algorithm index, not bytes, so the index is turned back into OID
            // content. If either step answers a code the result is empty and the comparison below
            // is skipped.
            const Bytes outerOid = [&] {
                std::int32_t index = 0;
                const std::uint8_t* bytes = nullptr;
                std::int32_t length = 0;
                if (Z_CRL_get_info(holder.get(), Z_CRL_INFO_OUTER_SIGNATURE_ALG, &index) != 0 ||
                    Z_OID_der_from_index(index, &bytes, &length) != 0) {
                    return Bytes{};
                }
                return Bytes(bytes, bytes + length);
            }();
            if (!outerOid.empty()) {
                EXPECT_EQ(oidText(outerOid), w[9]);
            }
        }
        // Counted outside the keep loop, so a list counts once and not once per flag value.
        if (w[1] == "1") ++readByPython;
        if (w[0] == kSignatureWithUnusedBits) {
            EXPECT_EQ(w[1], "1") << "the list is no longer among those Python reads";
        }
    }
    // Without this floor an oracle that refused everything would let the test pass, because
    // refused lists skip the field checks.
    EXPECT_GT(readByPython, 150);
}

// Cuts one good list at every length from 0 to one octet short. The outer SEQUENCE announces the
// full length, so no prefix is a complete list. The uncut list is decoded first to show that the
// cut alone causes the refusal.
TEST_F(CrlCodecTest, MalformedAndCutListsAnswerACode) {
    const Bytes der = fileBytes(vectorsRoot() / "x509/PKITS_data/crls/TrustAnchorRootCRL.crl");
    ZEL::UniquePtr<Z_CRL> whole;
    ASSERT_EQ(decodeCrl(der, whole), 0);
    for (std::size_t cut = 0; cut < der.size(); ++cut) {
        // Each prefix gets its own buffer, so the octets after the cut are not there to be read by
        // mistake.
        const Bytes part(der.begin(), der.begin() + static_cast<std::ptrdiff_t>(cut));
        ZEL::UniquePtr<Z_CRL> holder;
        std::uint32_t used = 0;
        EXPECT_NE(zi_crl_from_der(lib, nullptr, 0, static_cast<std::uint32_t>(part.size()), part.data(), &used,
                                  holder.out()),
                  0)
            << cut;
        EXPECT_EQ(holder.get(), nullptr);
    }
}

TEST_F(CrlCodecTest, VersionFieldZeroIsRefusedAndAbsentMeansVersionOne) {
    // A v2 list whose version INTEGER is turned to 0: a v1 list has no version field.
    const Bytes v2 = fileBytes(vectorsRoot() / "x509/PKITS_data/crls/TrustAnchorRootCRL.crl");
    Bytes zero = v2;
    const Bytes version = {0x02, 0x01, 0x01};
    // The search takes the first 02 01 01. The version is the first field of the signed part, so
    // it comes before any other INTEGER with that value.
    auto at = std::search(zero.begin(), zero.end(), version.begin(), version.end());
    ASSERT_NE(at, zero.end());
    at[2] = 0x00;
    ZEL::UniquePtr<Z_CRL> refused;
    EXPECT_EQ(decodeCrl(zero, refused), Z_ERR_BAD_DATA);
    // The iterator is still valid because only an octet was overwritten. The two refusals differ:
    // 0 is an encoding that must not occur, while 2 is well formed but a version the decoder does
    // not handle.
    at[2] = 0x02;
    ZEL::UniquePtr<Z_CRL> future;
    EXPECT_EQ(decodeCrl(zero, future), Z_ERR_NOT_SUPPORTED);

    ZEL::UniquePtr<Z_CRL> holder;
    ASSERT_EQ(decodeCrl(v2, holder), 0);
    std::int32_t number = -5;
    ASSERT_EQ(Z_CRL_get_info(holder.get(), Z_CRL_INFO_VERSION, &number), 0);
    // The number is the encoded one, so a v2 list answers 1. The start value of -5 shows that the
    // query really wrote it.
    EXPECT_EQ(number, 1);
}

// A new list answers its counts with 0 but its version with -1, as none is set. The 7 put into
// number beforehand would expose a query that returns 0 without writing.
TEST_F(CrlCodecTest, EmptyListAndItsQueries) {
    ZEL::UniquePtr<Z_CRL> holder;
    ASSERT_EQ(zi_crl_new(lib, nullptr, 0, holder.out()), 0);
    std::int32_t number = 7;
    EXPECT_EQ(Z_CRL_get_info(holder.get(), Z_CRL_INFO_REVOKED_COUNT, &number), 0);
    EXPECT_EQ(number, 0);
    number = 7;
    EXPECT_EQ(Z_CRL_get_info(holder.get(), Z_CRL_INFO_EXTENSION_COUNT, &number), 0);
    EXPECT_EQ(number, 0);
    EXPECT_EQ(Z_CRL_get_info(holder.get(), Z_CRL_INFO_VERSION, &number), 0);
    EXPECT_EQ(number, -1);
    Z_DATA data{};
    // Three failures are kept apart: a known field with no value, an id that does not exist, and a
    // null list.
    EXPECT_EQ(Z_CRL_get_info(holder.get(), Z_CRL_INFO_ISSUER, &data), Z_ERR_NOT_FOUND);
    EXPECT_EQ(Z_CRL_get_info(holder.get(), 99999, &data), Z_ERR_BAD_VALUE);
    EXPECT_EQ(Z_CRL_get_info(nullptr, Z_CRL_INFO_ISSUER, &data), Z_ERR_NULL_ARG);
    std::int32_t bad = 2;
    // The setter refuses version 2 as out of range, whereas the decoder answers
    // Z_ERR_NOT_SUPPORTED for the same number.
    EXPECT_EQ(Z_CRL_set_info(holder.get(), Z_CRL_INFO_VERSION, &bad), Z_ERR_BAD_RANGE);
    Zi_CRL_ENTRY entry{};
    EXPECT_EQ(zi_crl_get_entry(holder.get(), 0, &entry), Z_ERR_NOT_FOUND);
}

TEST_F(CrlCodecTest, AppendedEntriesTakeTheNextItemsAndReadBack) {
    ZEL::UniquePtr<Z_CRL> holder;
    ASSERT_EQ(zi_crl_new(lib, nullptr, 0, holder.out()), 0);
    Zi_CRL_ENTRY* entry = nullptr;
    ASSERT_EQ(zi_crl_entry_new(lib, nullptr, 0, &entry), 0);
    std::uint8_t serial1[] = {0x01, 0x02};
    // The leading zero keeps 0x80 from reading as a negative INTEGER. It must survive the round
    // trip, hence the 0080 expected below.
    std::uint8_t serial2[] = {0x00, 0x80};
    std::uint8_t date[] = "261214120000Z";
    entry->serial = serial1;
    entry->serialLength = sizeof serial1;
    // Tag 23 is UTCTime. The length of 13 leaves out the terminating NUL that the array also
    // holds.
    entry->dateTag = 23;
    entry->date = date;
    entry->dateLength = 13;
    ASSERT_EQ(Z_CRL_set_info(holder.get(), Z_CRL_INFO_ENTRY, entry), 0);
    std::int32_t count = 0;
    ASSERT_EQ(zi_crl_get_revoked_count(holder.get(), &count), 0);
    EXPECT_EQ(count, 1);
    // Only the pointer changes; serialLength still fits because both serials are two octets long.
    entry->serial = serial2;
    ASSERT_EQ(Z_CRL_set_info(holder.get(), Z_CRL_INFO_ENTRY, entry), 0);
    // Appending writes the position back into the caller's entry, counted from 0, so the second
    // one gets 1.
    EXPECT_EQ(entry->index, 1);
    ASSERT_EQ(zi_crl_get_revoked_count(holder.get(), &count), 0);
    EXPECT_EQ(count, 2);
    // The second entry's serial and date are read from items 35 and 36.
    Zi_CRL_ENTRY read{};
    ASSERT_EQ(zi_crl_get_entry(holder.get(), 1, &read), 0);
    EXPECT_EQ(toHex(read.serial, read.serialLength), "0080");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(read.date), read.dateLength), "261214120000Z");
    EXPECT_EQ(read.dateTag, 23);
    static_cast<void>(zi_crl_entry_clear(&read));
    // Past the last entry there is none: index 2 of two entries is not found (and no bad data).
    Zi_CRL_ENTRY past{};
    EXPECT_EQ(zi_crl_get_entry(holder.get(), 2, &past), Z_ERR_NOT_FOUND);
    static_cast<void>(zi_crl_entry_clear(&past));
    // Both pointers lead to arrays on this function's stack, so they are taken out before the
    // entry is cleared.
    entry->serial = nullptr;
    entry->date = nullptr;
    EXPECT_EQ(zi_crl_entry_clear(entry), 0);
    EXPECT_EQ(zi_crl_entry_clear(nullptr), 0);
}

}  // namespace
}  // namespace zel::test
