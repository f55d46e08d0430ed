// Searches: cache order and find-next without duplicates, the criteria table over a cache hit,
// a provider hit and no match, storing and removing, and two threads searching one store.

#include "StoreFixture.h"
#include "z_pkey.h"

#include <cctype>
#include <optional>
#include <thread>

namespace zel::test {
namespace {

// The hexadecimal digits of openssl's output ("SHA1 Fingerprint=AB:CD:..." or "serial=0102").
Bytes hexAfter(const std::string& text, char separator) {
    std::string digits;
    // Scanning starts after the first separator because letters in openssl's label, such as the e
    // in "serial", would pass as hex digits. Colons, blanks and newlines further on are dropped
    // here. Without a separator, find gives npos, npos + 1 wraps to 0 and the whole text is read.
    for (char c : text.substr(text.find(separator) + 1)) {
        if (std::isxdigit(static_cast<unsigned char>(c)) != 0) digits.push_back(c);
    }
    Bytes out;
    // Digits are taken in pairs, so "0A0B0C" gives 0A, 0B, 0C; a last digit without a partner is
    // ignored.
    for (std::size_t i = 0; i + 1 < digits.size(); i += 2) {
        out.push_back(static_cast<std::uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
    }
    return out;
}

// The match function for Z_STORE_BY_FUNCTION: 0 accepts a candidate and 10008 passes it over. A
// failure to read the serial also counts as no match rather than as an error.
[[nodiscard]] int matchSerialLength(const Z_CERT_STORE_KEY* key, const Z_CERT_STORE_RESULT* candidate) {
    Z_DATA serial{};
    // Lists can be stored without a certificate, so the null test has to come before the serial is
    // read.
    if (candidate->certificate == nullptr || Z_CERT_get_info(candidate->certificate, Z_CERT_INFO_SERIAL, &serial) != 0)
        return 10008;
    // The object's type is only an agreement between this function and the test that fills the
    // key, so both must change together. Only the length is read, which is why the caller may
    // leave the data pointer null.
    const auto* wanted = static_cast<const Z_STORE_BYTES*>(key->object);
    return serial.length == wanted->length ? 0 : 10008;
}

TEST_F(StoreTest, CacheKeepsInsertionOrderAndFindNextHasNoDuplicates) {
    TempDir dir;
    ZEL::UniquePtr<Z_CERT> a{readCert(makeCert(dir, "a.pem", "/CN=Equal hash"))};
    ZEL::UniquePtr<Z_CERT> b{readCert(makeCert(dir, "b.pem", "/CN=Equal hash"))};
    ZEL::UniquePtr<Z_CERT> c{readCert(makeCert(dir, "c.pem", "/CN=Equal hash"))};
    ZEL::UniquePtr<Z_CERT> other{readCert(makeCert(dir, "o.pem", "/CN=Another"))};
    std::int32_t position = 0;
    ASSERT_EQ(zi_cert_store_search_get(search, Z_SEARCH_INFO_POSITION, &position), 0);
    EXPECT_EQ(position, -1);
    // The other name goes in between a and b, so the search must return a, b, c in the order
    // stored although they were not stored one right after another.
    for (Z_CERT* cert : {a.get(), other.get(), b.get(), c.get()}) ASSERT_EQ(storeCert(cert), 0);
    ASSERT_EQ(entryCount(), 4);
    // Storing an equal certificate again merges into its entry.
    ASSERT_EQ(storeCert(b.get()), 0);
    EXPECT_EQ(entryCount(), 4);

    ZEL::UniquePtr<Z_CERT_NAME> name{subjectOf(a.get())};
    const Z_CERT_STORE_KEY key{0xFFFF, name.get(), nullptr, 0, 0};
    std::vector<Bytes> answers;
    std::vector<std::int32_t> positions;
    // zi_cert_store_search_find starts over and zi_cert_store_search_find_next goes on from the
    // state kept in search. Any nonzero code ends the loop, so an error part way shows up below as
    // missing answers.
    for (int rc = zi_cert_store_search_find(search, Z_STORE_BY_SUBJECT, &key); rc == 0;
         rc = zi_cert_store_search_find_next(search)) {
        answers.push_back(currentDer());
        ASSERT_EQ(zi_cert_store_search_get(search, Z_SEARCH_INFO_POSITION, &position), 0);
        positions.push_back(position);
    }
    // The memory list holds all three as well (newest first); none comes back a second time.
    EXPECT_EQ(answers, (std::vector<Bytes>{encoded(a.get()), encoded(b.get()), encoded(c.get())}));
    // Three different entries whose lowest and highest positions differ by 2 are neighbours: 0, 1,
    // 2 and 1, 2, 3 both pass, while 0, 2, 3, the order of storing, would not. The entry stored in
    // between therefore must not sit among those of equal name.
    std::vector<std::int32_t> sorted = positions;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted[2] - sorted[0], 2);
    EXPECT_EQ(sorted.size(), 3U);

    Z_STORE_BYTES none{1, nullptr};
    EXPECT_EQ(zi_cert_store_search_set(search, Z_SEARCH_INFO_STORE, &none), 10025);
    EXPECT_EQ(zi_cert_store_search_get(search, 13, &position), 10021);
}

TEST_F(StoreTest, RemoveDeletesTheObjectAndItsEntry) {
    TempDir dir;
    ZEL::UniquePtr<Z_CERT> a{readCert(makeCert(dir, "a.pem", "/CN=Removed"))};
    ASSERT_EQ(storeCert(a.get()), 0);
    ZEL::UniquePtr<Z_CERT_NAME> name{subjectOf(a.get())};
    const Z_CERT_STORE_KEY key{0xFFFF, name.get(), nullptr, 0, 0};
    // Removal works on the current answer, so a successful find has to come first.
    ASSERT_EQ(zi_cert_store_search_find(search, Z_STORE_BY_SUBJECT, &key), 0);
    ASSERT_EQ(zi_cert_store_search_remove(search), 0);
    EXPECT_EQ(entryCount(), 0);
    // The object must leave the provider as well as the cache: were it still in the memory list,
    // the next find would bring it back. The -1 shows that the count was really written.
    std::int32_t nodes = -1;
    ASSERT_EQ(zi_store_provider_info(store->providers[0], 1, &nodes), 0);
    EXPECT_EQ(nodes, 0);
    EXPECT_EQ(zi_cert_store_search_find(search, Z_STORE_BY_SUBJECT, &key), 10008);
    EXPECT_EQ(zi_cert_store_search_remove(search), 10008);
}

TEST_F(StoreTest, CachedKeyDataIsACopy) {
    TempDir dir;
    ZEL::UniquePtr<Z_CERT> a{readCert(makeCert(dir, "a.pem", "/CN=Key data"))};
    std::vector<std::uint8_t> bytes = {1, 2, 3, 4};
    Z_CERT_STORE_SEARCH* scratch = nullptr;
    ASSERT_EQ(zi_cert_store_search_new(store, &scratch), 0);
    // The search takes over the reference it is given, so one more is taken for it; a keeps and
    // frees its own.
    ASSERT_EQ(Z_CERT_reference(a.get()), 0);
    ASSERT_EQ(zi_cert_store_search_set(scratch, Z_SEARCH_INFO_CERT, a.get()), 0);
    // given points into the vector's buffer, so an entry that kept this pointer instead of the
    // bytes would follow later changes to the vector.
    Z_STORE_BYTES given{4, bytes.data()};
    ASSERT_EQ(zi_cert_store_search_set(scratch, Z_SEARCH_INFO_KEY_DATA, &given), 0);
    ASSERT_EQ(zi_cert_store_search_store(scratch), 0);
    static_cast<void>(zi_cert_store_search_free(scratch));
    // Four bytes replace four, so the vector reuses its buffer. With a borrowed pointer the entry
    // would now hold 9, 9, 9, 9, and the first and last rows below would swap results.
    bytes.assign({9, 9, 9, 9});  // the caller's bytes change after the store
    // Key data matches whole: the stored bytes, not a prefix of them nor a longer run.
    const struct {
        std::vector<std::uint8_t> asked;
        int expected;
    } asks[] = {
        {{1, 2, 3, 4}, 0}, {{1, 2, 3, 5}, 10008}, {{1, 2, 3}, 10008}, {{1, 2, 3, 4, 0}, 10008}, {{9, 9, 9, 9}, 10008},
    };
    for (const auto& ask : asks) {
        SCOPED_TRACE(testing::Message() << "asked " << ask.asked.size() << " bytes");
        Z_STORE_BYTES wanted{static_cast<std::uint32_t>(ask.asked.size()), ask.asked.data()};
        const Z_CERT_STORE_KEY key{0xFFFF, &wanted, nullptr, 0, 0};
        EXPECT_EQ(zi_cert_store_search_find(search, Z_STORE_BY_KEY_DATA, &key), ask.expected);
    }
}

// The searches path validation uses: a CA stored trusted with its list beside it answers by
// subject with its trust flags and list, and its list answers by issuer; a certificate whose
// subject issued no list finds none; the list search answers once.
TEST_F(StoreTest, SearchesBySubjectListByIssuerAndTrust) {
    TempDir dir;
    const auto caPem = makeCert(dir, "ca.pem", "/CN=Wrapped CA/O=Zel");
    const auto listPem = makeCrl(dir, "l.pem", caPem, 2);
    ZEL::UniquePtr<Z_CERT> ca{readCert(caPem)};
    ZEL::UniquePtr<Z_CERT> other{readCert(makeCert(dir, "o.pem", "/CN=Wrapped other"))};
    Z_CERT_STORE_SEARCH* scratch = nullptr;
    ASSERT_EQ(zi_cert_store_search_new(store, &scratch), 0);
    ASSERT_EQ(Z_CERT_reference(ca.get()), 0);
    ASSERT_EQ(zi_cert_store_search_set(scratch, Z_SEARCH_INFO_CERT, ca.get()), 0);
    // The list read here has no owner in the test, since the search takes it over. Certificate and
    // list set on one search are stored as one entry, which is why the subject search below can
    // answer with both.
    ASSERT_EQ(zi_cert_store_search_set(scratch, Z_SEARCH_INFO_CRL, readCrl(listPem)), 0);
    const std::int32_t trusted = 1;
    ASSERT_EQ(zi_cert_store_search_set(scratch, Z_SEARCH_INFO_TRUST, &trusted), 0);
    ASSERT_EQ(zi_cert_store_search_store(scratch), 0);
    static_cast<void>(zi_cert_store_search_free(scratch));

    ZEL::UniquePtr<Z_CERT_NAME> name{subjectOf(ca.get())};
    ASSERT_EQ(zi_cert_store_search_by_subject(search, name.get(), 0xFFFF), 0);
    EXPECT_EQ(currentDer(), encoded(ca.get()));
    std::int32_t trust = -1;
    ASSERT_EQ(zi_cert_store_search_get_trust(search, &trust), 0);
    EXPECT_EQ(trust, 1);
    EXPECT_EQ(currentCrlDer(), opensslCrlDer(listPem));
    EXPECT_EQ(zi_cert_store_search_find_next(search), 10008);
    ASSERT_EQ(zi_cert_store_search_end(search), 0);

    ASSERT_EQ(zi_cert_store_search_crl_by_issuer(search, ca.get(), 0xFFFF), 0);
    EXPECT_EQ(currentCrlDer(), opensslCrlDer(listPem));
    EXPECT_EQ(zi_cert_store_search_find_next(search), 10008);
    EXPECT_EQ(zi_cert_store_search_crl_by_issuer(search, other.get(), 0xFFFF), 10008);

    // A missing name, certificate, search or result pointer gives 10017, distinct from the 10008
    // of a search that found nothing.
    EXPECT_EQ(zi_cert_store_search_by_subject(search, nullptr, 0xFFFF), 10017);
    EXPECT_EQ(zi_cert_store_search_crl_by_issuer(search, nullptr, 0xFFFF), 10017);
    EXPECT_EQ(zi_cert_store_search_crl_by_issuer(nullptr, ca.get(), 0xFFFF), 10017);
    EXPECT_EQ(zi_cert_store_search_get_trust(search, nullptr), 10017);
}

// Two lists under one name, each signed by another certificate of that name (a CA that rolled
// its key), stored alone: the list search for a certificate answers the list its key signed,
// whichever was stored first, and the first list of the name when its key signed none.
TEST_F(StoreTest, ListByIssuerAnswersTheListTheCertificatesKeySigned) {
    TempDir dir;
    const auto firstPem = makeCert(dir, "first.pem", "/CN=Rolled CA/O=Zel", "1");
    const auto secondPem = makeCert(dir, "second.pem", "/CN=Rolled CA/O=Zel", "2");
    const auto thirdPem = makeCert(dir, "third.pem", "/CN=Rolled CA/O=Zel", "3");
    const auto firstList = makeCrl(dir, "first_list.pem", firstPem, 1);
    const auto secondList = makeCrl(dir, "second_list.pem", secondPem, 2);
    for (const auto& list : {firstList, secondList}) {
        Z_CERT_STORE_SEARCH* scratch = nullptr;
        ASSERT_EQ(zi_cert_store_search_new(store, &scratch), 0);
        ASSERT_EQ(zi_cert_store_search_set(scratch, Z_SEARCH_INFO_CRL, readCrl(list)), 0);
        ASSERT_EQ(zi_cert_store_search_store(scratch), 0);
        static_cast<void>(zi_cert_store_search_free(scratch));
    }
    struct Ask {
        std::filesystem::path certificate;
        std::filesystem::path answer;
    };
    // Asking for the second certificate first rules out an answer by name alone, which would give
    // firstList. The first certificate shows that the latest list is not simply preferred, and the
    // third, whose key signed neither, gets the fallback.
    for (const Ask& ask : {Ask{secondPem, secondList}, Ask{firstPem, firstList}, Ask{thirdPem, firstList}}) {
        SCOPED_TRACE(ask.certificate.filename().string());
        ZEL::UniquePtr<Z_CERT> certificate{readCert(ask.certificate)};
        ASSERT_EQ(zi_cert_store_search_crl_by_issuer(search, certificate.get(), 0xFFFF), 0);
        EXPECT_EQ(currentCrlDer(), opensslCrlDer(ask.answer));
        EXPECT_EQ(zi_cert_store_search_find_next(search), 10008);
    }
}

// The signed-by search over the same two lists answers only a list the certificate's key
// signed: for the key of a third certificate of the name, which signed neither, it answers
// none rather than the first list of the name, and leaves no answer to go on from.
TEST_F(StoreTest, SignedBySearchAnswersNoneWhenTheKeySignedNoListOfTheName) {
    TempDir dir;
    const auto firstPem = makeCert(dir, "first.pem", "/CN=Rolled CA/O=Zel", "1");
    const auto secondPem = makeCert(dir, "second.pem", "/CN=Rolled CA/O=Zel", "2");
    const auto thirdPem = makeCert(dir, "third.pem", "/CN=Rolled CA/O=Zel", "3");
    const auto firstList = makeCrl(dir, "first_list.pem", firstPem, 1);
    const auto secondList = makeCrl(dir, "second_list.pem", secondPem, 2);
    for (const auto& list : {firstList, secondList}) {
        Z_CERT_STORE_SEARCH* scratch = nullptr;
        ASSERT_EQ(zi_cert_store_search_new(store, &scratch), 0);
        ASSERT_EQ(zi_cert_store_search_set(scratch, Z_SEARCH_INFO_CRL, readCrl(list)), 0);
        ASSERT_EQ(zi_cert_store_search_store(scratch), 0);
        static_cast<void>(zi_cert_store_search_free(scratch));
    }
    struct Ask {
        std::filesystem::path certificate;
        std::optional<std::filesystem::path> answer;  // none: 10008
    };
    for (const Ask& ask : {Ask{thirdPem, std::nullopt}, Ask{secondPem, secondList}, Ask{firstPem, firstList}}) {
        SCOPED_TRACE(ask.certificate.filename().string());
        ZEL::UniquePtr<Z_CERT> certificate{readCert(ask.certificate)};
        if (ask.answer) {
            ASSERT_EQ(zi_cert_store_search_crl_signed_by(search, certificate.get(), 0xFFFF), 0);
            EXPECT_EQ(currentCrlDer(), opensslCrlDer(*ask.answer));
        } else {
            EXPECT_EQ(zi_cert_store_search_crl_signed_by(search, certificate.get(), 0xFFFF), 10008);
        }
        // Checked after a miss as well as after a hit: neither may go on to the other list of the
        // name.
        EXPECT_EQ(zi_cert_store_search_find_next(search), 10008);
    }
}

// Criteria over three placements of one certificate: cached (stored through a search), held
// only by a provider (added to the memory list behind the cache's back), and absent.
TEST_F(StoreTest, CriteriaTable) {
    TempDir dir;
    const auto pem = makeCert(dir, "a.pem", "/CN=Criteria/O=Zel", "0x0A0B0C");
    ZEL::UniquePtr<Z_CERT> a{readCert(pem)};
    // The stranger differs in name and in serial length (one byte, 0x77, against three), so even
    // the match by length cannot pick it.
    ZEL::UniquePtr<Z_CERT> stranger{readCert(makeCert(dir, "s.pem", "/CN=Stranger", "0x77"))};
    const Bytes serial = hexAfter(runOpenssl({"x509", "-in", pem.string(), "-noout", "-serial"}), '=');
    const Bytes fingerprint =
        hexAfter(runOpenssl({"x509", "-in", pem.string(), "-noout", "-fingerprint", "-sha1"}), '=');
    ASSERT_EQ(serial, (Bytes{0x0A, 0x0B, 0x0C}));
    ASSERT_EQ(fingerprint.size(), 20U);
    const Bytes keyId =
        hexAfter(runOpenssl({"x509", "-in", pem.string(), "-noout", "-ext", "subjectKeyIdentifier"}), ':');
    ASSERT_EQ(keyId.size(), 20U);
    // Four of the identifier's 20 bytes are enough for a match by key id, unlike key data, which
    // has to match whole.
    Z_STORE_BYTES keyIdPrefix{4, keyId.data()};
    Bytes tooLong = keyId;
    tooLong.push_back(0);
    Z_STORE_BYTES keyIdTooLong{static_cast<std::uint32_t>(tooLong.size()), tooLong.data()};
    const std::uint8_t keyBytes[] = {0xC0, 0xFF, 0xEE};
    Z_STORE_BYTES keyData{3, keyBytes};
    Z_STORE_BYTES serialBytes{static_cast<std::uint32_t>(serial.size()), serial.data()};
    Z_STORE_BYTES fingerprintBytes{20, fingerprint.data()};
    // No data pointer is needed, since matchSerialLength compares lengths only: 3 fits the serial
    // 0A 0B 0C.
    Z_STORE_BYTES serialLength{3, nullptr};
    ZEL::UniquePtr<Z_CERT_NAME> name{subjectOf(a.get())};
    ZEL::UniquePtr<Z_CERT_NAME> strangerName{subjectOf(stranger.get())};
    // The public key of a second reading of the file: a key object of its own, not the stored one's.
    ZEL::UniquePtr<Z_CERT> again{readCert(pem)};
    Z_PKEY* publicKey = nullptr;
    ASSERT_EQ(Z_CERT_get_info(again.get(), Z_CERT_INFO_PKEY, &publicKey), 0);
    ASSERT_NE(publicKey, nullptr);
    const ZEL::UniquePtr<Z_PKEY> keyOwner(publicKey);

    enum Place {
        kCached,
        kProvider,
        kAbsent
    };
    // cached and provider are the codes expected for those two places; absent has no column
    // because each criterion must then give 10008. flags goes into the key, and with
    // Z_STORE_BY_ISSUER it chooses between certificates (0) and lists (1).
    struct Row {
        std::int32_t criterion;
        std::int32_t flags;
        int cached;
        int provider;
    };
    // A CRL search finds nothing among certificates stored without a revocation list.
    const Row rows[] = {
        {Z_STORE_BY_ISSUER_SERIAL, 0, 0, 0}, {Z_STORE_BY_KEY_ID, 0, 0, 0},
        {Z_STORE_BY_SUBJECT, 0, 0, 0},       {Z_STORE_BY_ISSUER, 1, 10008, 10008},
        {Z_STORE_BY_ISSUER, 0, 0, 0},        {Z_STORE_BY_PUBLIC_KEY, 0, 0, 0},
        {Z_STORE_BY_FINGERPRINT, 0, 0, 0},   {Z_STORE_BY_CERTIFICATE, 0, 0, 0},
        {Z_STORE_BY_KEY_DATA, 0, 0, 10008},  {Z_STORE_BY_FUNCTION, 0, 0, 0},
    };
    // Each row runs in each place with a store of its own, 30 runs in all; what one find caches
    // would otherwise answer the next.
    for (const Row& row : rows) {
        for (Place place : {kCached, kProvider, kAbsent}) {
            SCOPED_TRACE(testing::Message()
                         << "criterion " << row.criterion << " flags " << row.flags << " place " << place);
            Z_CERT_STORE* fresh = nullptr;
            ASSERT_EQ(Z_CERT_STORE_new(lib, &fresh), 0);
            // The fixture's helpers work on the member store, so the new store takes its place for
            // the run, and fresh keeps the fixture's own until the swap back.
            std::swap(fresh, store);
            Z_CERT_STORE_SEARCH* finder = nullptr;
            ASSERT_EQ(zi_cert_store_search_new(store, &finder), 0);
            if (place == kCached) {
                Z_CERT_STORE_SEARCH* scratch = nullptr;
                ASSERT_EQ(zi_cert_store_search_new(store, &scratch), 0);
                ASSERT_EQ(Z_CERT_reference(a.get()), 0);
                ASSERT_EQ(zi_cert_store_search_set(scratch, Z_SEARCH_INFO_CERT, a.get()), 0);
                // Key data is set in this branch alone, which is why its row expects 10008 when
                // only the provider holds the certificate.
                ASSERT_EQ(zi_cert_store_search_set(scratch, Z_SEARCH_INFO_KEY_DATA, &keyData), 0);
                ASSERT_EQ(zi_cert_store_search_store(scratch), 0);
                static_cast<void>(zi_cert_store_search_free(scratch));
            } else if (place == kProvider) {
                void* node = nullptr;
                const Z_CERT_STORE_RESULT held{a.get(), nullptr, 0, 0xFFFF};
                ASSERT_EQ(zi_store_provider_add(store->providers[0], &held, &node), 0);
            } else {
                void* node = nullptr;
                // The memory list is not left empty: the search has to look at a certificate and
                // turn it down.
                const Z_CERT_STORE_RESULT held{stranger.get(), nullptr, 0, 0xFFFF};
                ASSERT_EQ(zi_store_provider_add(store->providers[0], &held, &node), 0);
            }
            // The subject name is the default object and serves the subject and issuer rows alike,
            // which works because the certificate is its own issuer. The lines below replace it or
            // add a second object, by criterion.
            Z_CERT_STORE_KEY key{0xFFFF, name.get(), nullptr, 0, row.flags};
            if (row.criterion == Z_STORE_BY_ISSUER_SERIAL) key.secondObject = &serialBytes;
            if (row.criterion == Z_STORE_BY_KEY_ID) key.object = &keyIdPrefix;
            if (row.criterion == Z_STORE_BY_KEY_DATA) key.object = &keyData;
            if (row.criterion == Z_STORE_BY_FINGERPRINT) key.secondObject = &fingerprintBytes;
            if (row.criterion == Z_STORE_BY_CERTIFICATE) key.object = a.get();
            if (row.criterion == Z_STORE_BY_PUBLIC_KEY) key.object = publicKey;
            if (row.criterion == Z_STORE_BY_FUNCTION) {
                key.object = &serialLength;
                // The function travels on the search, not in the key, whose object is left free
                // for the function's own data. The cast drops the type, so matchSerialLength must
                // keep the signature the store calls.
                ASSERT_EQ(zi_cert_store_search_set(finder, Z_SEARCH_INFO_MATCH,
                                                   reinterpret_cast<const void*>(&matchSerialLength)),
                          0);
            }
            const int expected = place == kCached ? row.cached : place == kProvider ? row.provider : 10008;
            EXPECT_EQ(zi_cert_store_search_find(finder, row.criterion, &key), expected);
            if (expected == 0) {
                EXPECT_EQ(currentDer(finder), encoded(a.get()));
                EXPECT_EQ(entryCount(), 1);  // found by a provider: now cached
                // Starts at -2 rather than -1, since -1 is itself an answer: the position of a
                // search without a result.
                std::int32_t position = -2;
                ASSERT_EQ(zi_cert_store_search_get(finder, Z_SEARCH_INFO_POSITION, &position), 0);
                EXPECT_EQ(position, 0);
                EXPECT_EQ(zi_cert_store_search_find_next(finder), 10008);
            } else {
                EXPECT_EQ(currentDer(finder), Bytes{});
            }
            if (row.criterion == Z_STORE_BY_KEY_ID && place == kProvider) {
                // Longer than the certificate's identifier: no match, and nothing read past it.
                const Z_CERT_STORE_KEY longer{0xFFFF, &keyIdTooLong, nullptr, 0, 0};
                EXPECT_EQ(zi_cert_store_search_find(finder, Z_STORE_BY_KEY_ID, &longer), 10008);
            }
            // Order matters: the search goes before the store it works on, and the swap back comes
            // before the free, so that fresh is again the run's store and not the fixture's.
            static_cast<void>(zi_cert_store_search_free(finder));
            std::swap(fresh, store);
            static_cast<void>(Z_CERT_STORE_free(fresh));
        }
    }
}

TEST_F(StoreTest, TwoThreadsSearchOneStore) {
    TempDir dir;
    std::vector<ZEL::UniquePtr<Z_CERT>> certs;
    // i % 2 gives two certificates to each name: 0 and 2 are T0, 1 and 3 are T1.
    for (int i = 0; i < 4; ++i) {
        const std::string subject = "/CN=T" + std::to_string(i % 2);
        certs.emplace_back(readCert(makeCert(dir, std::to_string(i) + ".pem", subject)));
    }
    for (const auto& held : certs) ASSERT_EQ(storeCert(held.get()), 0);
    ZEL::UniquePtr<Z_CERT_NAME> even{subjectOf(certs[0].get())};
    ZEL::UniquePtr<Z_CERT_NAME> odd{subjectOf(certs[1].get())};
    Z_CERT_NAME* const names[] = {even.get(), odd.get()};
    // Each thread has its own search and its own counter and shares only the store and the names.
    // Should the search not open, the counter stays 0 and the totals below report it.
    auto work = [&](int which, int* found) {
        Z_CERT_STORE_SEARCH* mine = nullptr;
        if (zi_cert_store_search_new(store, &mine) != 0) return;
        const Z_CERT_STORE_KEY key{0xFFFF, names[which], nullptr, 0, 0};
        for (int round = 0; round < 50; ++round) {
            for (int rc = zi_cert_store_search_find(mine, Z_STORE_BY_SUBJECT, &key); rc == 0;
                 rc = zi_cert_store_search_find_next(mine)) {
                ++*found;
            }
        }
        static_cast<void>(zi_cert_store_search_free(mine));
    };
    int first = 0;
    int second = 0;
    std::thread one(work, 0, &first);
    std::thread two(work, 1, &second);
    // The counters are plain ints, so both threads must have ended before they are read.
    one.join();
    two.join();
    // 50 rounds of 2 certificates give 100; a single missed or repeated answer would change the
    // total.
    EXPECT_EQ(first, 100);
    EXPECT_EQ(second, 100);
}

}  // namespace
}  // namespace zel::test
