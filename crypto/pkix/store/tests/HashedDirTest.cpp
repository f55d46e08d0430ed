// Hashed directories: names after openssl's old (MD5) subject hash and after the SHA-1 rule
// computed in Python, suffixes 0 to 4, stale entries, the read-only provider, and Debian's CA
// bundle rehashed into a copy.

#include "StoreFixture.h"
#include "cert/cert_store_glue.h"

#include <cstdio>
#include <chrono>
#include <fstream>
#include <thread>
#include <utility>

namespace zel::test {
namespace {

namespace fs = std::filesystem;

std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

// The SHA-1 rule: the first four digest bytes of the subject's DER as a little-endian number.
std::string sha1NameHash(const fs::path& pem) {
    return trimmed(
        runPython("import hashlib\n"
                  "from cryptography import x509\n"
                  "c=x509.load_pem_x509_certificate(open('" +
                  pem.string() +
                  "','rb').read())\n"
                  "d=hashlib.sha1(c.subject.public_bytes()).digest()\n"
                  "print('%08x' % int.from_bytes(d[:4],'little'))\n"));
}

std::string md5NameHash(const fs::path& pem) {
    return trimmed(runOpenssl({"x509", "-in", pem.string(), "-noout", "-subject_hash_old"}));
}

class HashedDirTest : public StoreTest {
protected:
    // All answers of a subject search, in order.
    std::vector<Bytes> answers(Z_CERT* like) {
        ZEL::UniquePtr<Z_CERT_NAME> name{subjectOf(like)};
        const Z_CERT_STORE_KEY key{0xFFFF, name.get(), nullptr, 0, 0};
        std::vector<Bytes> out;
        for (int rc = zi_cert_store_search_find(search, Z_STORE_BY_SUBJECT, &key); rc == 0;
             rc = zi_cert_store_search_find_next(search)) {
            out.push_back(currentDer());
        }
        return out;
    }
};

TEST_F(HashedDirTest, Md5NamesFollowOpensslsOldSubjectHash) {
    TempDir made;
    TempDir dir;
    const auto a = makeCert(made, "a.pem", "/CN=Md5 one/O=Zel");
    const auto b = makeCert(made, "b.pem", "/CN=Md5 one/O=Zel");
    const auto c = makeCert(made, "c.pem", "/CN=Md5 two");
    for (const auto& pem : {a, b, c}) fs::copy_file(pem, dir / pem.filename());
    runOpenssl({"rehash", "-old", dir.path().string()});
    ASSERT_TRUE(fs::exists(dir / (md5NameHash(a) + ".1")));

    ZEL::UniquePtr<Z_CERT> certA{readCert(a)};
    ZEL::UniquePtr<Z_CERT> certC{readCert(c)};
    ZEL::UniquePtr<Z_CERT_NAME> nameA{subjectOf(certA.get())};
    std::uint32_t hash = 0;
    ASSERT_EQ(zi_cert_name_hash(ctx, nameA.get(), Z_STORE_HASH_MD5, &hash), 0);
    char text[9];
    std::snprintf(text, sizeof text, "%08x", hash);
    EXPECT_EQ(std::string(text), md5NameHash(a));

    const std::string path = dir.path().string();
    addProvider(Z_STORE_PROVIDER_HASHED_DIR, path.c_str(), Z_STORE_HASH_MD5);
    const std::vector<Bytes> found = answers(certA.get());
    ASSERT_EQ(found.size(), 2U);
    // ".0" first, then ".1": whichever file rehash named first.
    ZEL::UniquePtr<Z_CERT> first{readCert(dir / (md5NameHash(a) + ".0"))};
    ZEL::UniquePtr<Z_CERT> second{readCert(dir / (md5NameHash(a) + ".1"))};
    EXPECT_EQ(found[0], encoded(first.get()));
    EXPECT_EQ(found[1], encoded(second.get()));
    EXPECT_EQ(answers(certC.get()), std::vector<Bytes>{encoded(certC.get())});
}

TEST_F(HashedDirTest, Sha1NamesFollowTheNameDigestRule) {
    TempDir made;
    TempDir dir;
    const auto a = makeCert(made, "a.pem", "/CN=Sha one/O=Zel/C=DE");
    const std::string hash = sha1NameHash(a);
    fs::copy_file(a, dir / (hash + ".0"));
    ZEL::UniquePtr<Z_CERT> certA{readCert(a)};
    ZEL::UniquePtr<Z_CERT_NAME> nameA{subjectOf(certA.get())};
    std::uint32_t ours = 0;
    ASSERT_EQ(zi_cert_name_hash(ctx, nameA.get(), Z_STORE_HASH_SHA1, &ours), 0);
    char text[9];
    std::snprintf(text, sizeof text, "%08x", ours);
    EXPECT_EQ(std::string(text), hash);

    const std::string path = dir.path().string();
    ASSERT_EQ(Z_CERT_STORE_set_info(store, Z_STORE_INFO_TRUSTED_DIR, path.c_str()), 0);
    EXPECT_EQ(answers(certA.get()), std::vector<Bytes>{encoded(certA.get())});
    ZEL::UniquePtr<Z_CERT_NAME> name{subjectOf(certA.get())};
    const Z_CERT_STORE_KEY key{0xFFFF, name.get(), nullptr, 0, 0};
    ASSERT_EQ(zi_cert_store_search_find(search, Z_STORE_BY_SUBJECT, &key), 0);
    std::int32_t trust = 0;
    ASSERT_EQ(zi_cert_store_search_get(search, Z_SEARCH_INFO_TRUST, &trust), 0);
    EXPECT_EQ(trust, 1);
    // A category mask of 0 finds nothing in the providers (the cache ignores masks).
    Z_CERT_STORE* fresh = nullptr;
    ASSERT_EQ(Z_CERT_STORE_new(lib, &fresh), 0);
    ASSERT_EQ(Z_CERT_STORE_set_info(fresh, Z_STORE_INFO_UNTRUSTED_DIR, path.c_str()), 0);
    Z_CERT_STORE_SEARCH* other = nullptr;
    ASSERT_EQ(zi_cert_store_search_new(fresh, &other), 0);
    const Z_CERT_STORE_KEY noMask{0, name.get(), nullptr, 0, 0};
    EXPECT_EQ(zi_cert_store_search_find(other, Z_STORE_BY_SUBJECT, &noMask), 10008);
    ASSERT_EQ(zi_cert_store_search_find(other, Z_STORE_BY_SUBJECT, &key), 0);
    ASSERT_EQ(zi_cert_store_search_get(other, Z_SEARCH_INFO_TRUST, &trust), 0);
    EXPECT_EQ(trust, 0);
    static_cast<void>(zi_cert_store_search_free(other));
    static_cast<void>(Z_CERT_STORE_free(fresh));
}

// A file under the searched name's hash is an answer only when the criterion accepts it: B put
// under A's name (openssl's old subject hash) is not A, and A at the next suffix still is.
TEST_F(HashedDirTest, AFileUnderTheNameHashIsAnsweredOnlyWhenItMatches) {
    TempDir made;
    TempDir dir;
    const auto a = makeCert(made, "a.pem", "/CN=Hash owner");
    const auto b = makeCert(made, "b.pem", "/CN=Hash squatter");
    const std::string hashA = md5NameHash(a);
    ASSERT_NE(md5NameHash(b), hashA);
    fs::copy_file(b, dir / (hashA + ".0"));
    const std::string path = dir.path().string();
    addProvider(Z_STORE_PROVIDER_HASHED_DIR, path.c_str(), Z_STORE_HASH_MD5);
    ZEL::UniquePtr<Z_CERT> certA{readCert(a)};
    ZEL::UniquePtr<Z_CERT_NAME> nameA{subjectOf(certA.get())};
    const Z_CERT_STORE_KEY key{0xFFFF, nameA.get(), nullptr, 0, 0};
    EXPECT_EQ(zi_cert_store_search_find(search, Z_STORE_BY_SUBJECT, &key), 10008);
    EXPECT_EQ(currentDer(), Bytes{});

    fs::copy_file(a, dir / (hashA + ".1"));
    EXPECT_EQ(answers(certA.get()), std::vector<Bytes>{encoded(certA.get())});
}

TEST_F(HashedDirTest, SuffixesZeroToFourAreReachableFiveIsNot) {
    TempDir made;
    TempDir dir;
    std::vector<fs::path> pems;
    for (int i = 0; i < 6; ++i) pems.push_back(makeCert(made, std::to_string(i) + ".pem", "/CN=Suffixes"));
    const std::string hash = sha1NameHash(pems[0]);
    // Suffix 2 is missing: skipped without ending the search.
    for (int i : {0, 1, 3, 4, 5})
        fs::copy_file(pems[static_cast<std::size_t>(i)], dir / (hash + "." + std::to_string(i)));
    const std::string path = dir.path().string();
    addProvider(Z_STORE_PROVIDER_HASHED_DIR, path.c_str());
    std::vector<Bytes> expected;
    for (int i : {0, 1, 3, 4}) {
        ZEL::UniquePtr<Z_CERT> held{readCert(pems[static_cast<std::size_t>(i)])};
        expected.push_back(encoded(held.get()));
    }
    ZEL::UniquePtr<Z_CERT> probe{readCert(pems[0])};
    EXPECT_EQ(answers(probe.get()), expected);
    // Searched again: the cache answers first, the directory adds nothing twice.
    EXPECT_EQ(answers(probe.get()), expected);
}

TEST_F(HashedDirTest, StaleEntryIsDroppedAndStoringIntoTheDirectoryIsRefused) {
    TempDir made;
    TempDir dir;
    const auto a = makeCert(made, "a.pem", "/CN=Stale");
    const fs::path file = dir / (sha1NameHash(a) + ".0");
    fs::copy_file(a, file);
    const std::string path = dir.path().string();
    const std::int32_t directory = addProvider(Z_STORE_PROVIDER_HASHED_DIR, path.c_str());
    ZEL::UniquePtr<Z_CERT> certA{readCert(a)};
    ASSERT_EQ(answers(certA.get()).size(), 1U);
    EXPECT_EQ(entryCount(), 1);
    fs::remove(file);
    EXPECT_TRUE(answers(certA.get()).empty());
    EXPECT_EQ(entryCount(), 0);

    ASSERT_EQ(zi_cert_store_search_set(search, Z_SEARCH_INFO_PROVIDER, &directory), 0);
    ASSERT_EQ(Z_CERT_reference(certA.get()), 0);
    ASSERT_EQ(zi_cert_store_search_set(search, Z_SEARCH_INFO_CERT, certA.get()), 0);
    EXPECT_EQ(zi_cert_store_search_store(search), 10011);
    EXPECT_EQ(entryCount(), 0);
}

// Longer than the directory waits before it trusts a file's times alone.
constexpr std::chrono::milliseconds kPastTheCoarsestTick{3500};

// The directory keeps what it read only while the file stays the same: a file rewritten in
// place, a file renamed over it, and a revocation list that appears beside it are all seen by the
// next search, which the cache answers.
TEST_F(HashedDirTest, FilesChangedAfterTheyWereReadAreReadAgain) {
    TempDir made;
    TempDir dir;
    const auto ca = makeCert(made, "ca.pem", "/CN=Changing/O=Zel");
    const auto rewritten = makeCert(made, "rewritten.pem", "/CN=Changing/O=Zel");
    const auto renamed = makeCert(made, "renamed.pem", "/CN=Changing/O=Zel");
    const auto list = makeCrl(made, "list.pem", ca, 1);
    const std::string hash = sha1NameHash(ca);
    const fs::path file = dir / (hash + ".0");
    fs::copy_file(ca, file);
    const std::string path = dir.path().string();
    addProvider(Z_STORE_PROVIDER_HASHED_DIR, path.c_str());
    ZEL::UniquePtr<Z_CERT> first{readCert(ca)};
    ZEL::UniquePtr<Z_CERT> second{readCert(rewritten)};
    ZEL::UniquePtr<Z_CERT> third{readCert(renamed)};
    ZEL::UniquePtr<Z_CERT_NAME> name{subjectOf(first.get())};
    const Z_CERT_STORE_KEY key{0xFFFF, name.get(), nullptr, 0, 0};
    auto currentAnswer = [&] {
        EXPECT_EQ(zi_cert_store_search_find(search, Z_STORE_BY_SUBJECT, &key), 0);
        return std::make_pair(currentDer(), currentCrlDer());
    };
    EXPECT_EQ(currentAnswer(), std::make_pair(encoded(first.get()), Bytes{}));
    EXPECT_EQ(currentAnswer(), std::make_pair(encoded(first.get()), Bytes{}));

    // In place: the same inode, new contents.
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        std::ifstream in(rewritten, std::ios::binary);
        out << in.rdbuf();
    }
    EXPECT_EQ(currentAnswer(), std::make_pair(encoded(second.get()), Bytes{}));
    // Renamed over it: another inode.
    fs::copy_file(renamed, dir / "incoming.pem");
    fs::rename(dir / "incoming.pem", file);
    EXPECT_EQ(currentAnswer(), std::make_pair(encoded(third.get()), Bytes{}));
    // A list added beside it comes with it.
    fs::copy_file(list, dir / (hash + ".r0"));
    EXPECT_EQ(currentAnswer(), std::make_pair(encoded(third.get()), opensslCrlDer(list)));
    EXPECT_EQ(entryCount(), 1);

    // Once the files' times are seconds old the times alone decide: a rewrite still shows.
    std::this_thread::sleep_for(kPastTheCoarsestTick);
    EXPECT_EQ(currentAnswer(), std::make_pair(encoded(third.get()), opensslCrlDer(list)));
    EXPECT_EQ(currentAnswer(), std::make_pair(encoded(third.get()), opensslCrlDer(list)));
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        std::ifstream in(ca, std::ios::binary);
        out << in.rdbuf();
    }
    fs::remove(dir / (hash + ".r0"));
    EXPECT_EQ(currentAnswer(), std::make_pair(encoded(first.get()), Bytes{}));
}

TEST_F(HashedDirTest, DebianCaBundleAsAnMd5Directory) {
    const fs::path bundle = "/usr/share/ca-certificates/mozilla";
    ASSERT_TRUE(fs::is_directory(bundle)) << "the ca-certificates package is needed";
    TempDir dir;
    std::vector<fs::path> sources;
    for (const auto& item : fs::directory_iterator(bundle)) {
        if (item.path().extension() != ".crt") continue;
        const fs::path copy = dir / (item.path().stem().string() + ".pem");
        fs::copy_file(item.path(), copy);
        sources.push_back(copy);
    }
    ASSERT_GT(sources.size(), 50U);
    runOpenssl({"rehash", "-old", dir.path().string()});
    const std::string path = dir.path().string();
    addProvider(Z_STORE_PROVIDER_HASHED_DIR, path.c_str(), Z_STORE_HASH_MD5);
    std::size_t found = 0;
    for (const auto& pem : sources) {
        ZEL::UniquePtr<Z_CERT> cert{readCert(pem)};
        if (cert.get() == nullptr) continue;
        const std::vector<Bytes> all = answers(cert.get());
        const Bytes wanted = encoded(cert.get());
        if (std::find(all.begin(), all.end(), wanted) != all.end())
            ++found;
        else
            ADD_FAILURE() << pem;
    }
    EXPECT_EQ(found, sources.size());
}

// Revocation lists named after their issuer: a CRL search (started through the certificate
// module's store dispatcher, as path validation starts it) returns ".r0" and then ".r1" and ends,
// also when the cache answers it the second time; a certificate comes with the list of its suffix.
TEST_F(HashedDirTest, CrlSearchesResumeAndEnd) {
    TempDir made;
    TempDir dir;
    const auto ca = makeCert(made, "ca.pem", "/CN=List issuer/O=Zel");
    const auto first = makeCrl(made, "first.pem", ca, 1);
    const auto second = makeCrl(made, "second.pem", ca, 2);
    const std::string hash = sha1NameHash(ca);
    fs::copy_file(ca, dir / (hash + ".0"));
    fs::copy_file(first, dir / (hash + ".r0"));
    fs::copy_file(second, dir / (hash + ".r1"));
    const Bytes firstDer = opensslCrlDer(first);
    const Bytes secondDer = opensslCrlDer(second);
    ASSERT_NE(firstDer, secondDer);

    const std::string path = dir.path().string();
    addProvider(Z_STORE_PROVIDER_HASHED_DIR, path.c_str());
    ZEL::UniquePtr<Z_CERT> issuer{readCert(ca)};
    ZEL::UniquePtr<Z_CERT_NAME> name{subjectOf(issuer.get())};
    constexpr int kEnough = 12;  // a search that has not ended by then never will
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "from the directory" : "from the cache");
        std::vector<Bytes> lists;
        std::vector<Bytes> certificates;
        int rc = zi_cert_store_find_issuer_serial(search, name.get(), 0xFFFF);
        for (int i = 0; rc == 0 && i < kEnough; ++i) {
            lists.push_back(currentCrlDer());
            certificates.push_back(currentDer());
            rc = zi_cert_store_search_find_next(search);
        }
        EXPECT_EQ(rc, 10008);
        EXPECT_EQ(lists, (std::vector<Bytes>{firstDer, secondDer}));
        EXPECT_EQ(certificates, (std::vector<Bytes>{encoded(issuer.get()), Bytes{}}));
        EXPECT_EQ(entryCount(), 2);
    }
    // A certificate search brings the list of the same suffix with it.
    const Z_CERT_STORE_KEY bySubject{0xFFFF, name.get(), nullptr, 0, 0};
    ASSERT_EQ(zi_cert_store_search_find(search, Z_STORE_BY_SUBJECT, &bySubject), 0);
    EXPECT_EQ(currentDer(), encoded(issuer.get()));
    EXPECT_EQ(currentCrlDer(), firstDer);
    // Another issuer's lists are not these.
    ZEL::UniquePtr<Z_CERT> other{readCert(makeCert(made, "other.pem", "/CN=Other issuer"))};
    ZEL::UniquePtr<Z_CERT_NAME> otherName{subjectOf(other.get())};
    EXPECT_EQ(zi_cert_store_find_issuer_serial(search, otherName.get(), 0xFFFF), 10008);
}

}  // namespace
}  // namespace zel::test
