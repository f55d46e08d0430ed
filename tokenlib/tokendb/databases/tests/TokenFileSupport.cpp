/*
 * Prepares what token database tests work on: signers, the machine setting that trusts them, token
 * batch files on disk and tokens in memory. A signer's digest goes into the trust setting, while
 * its key and certificate go into the files. A batch file is written by the Python model from a
 * JSON request, and signFile can then add a signature made with openssl to a file that already
 * exists. The environment object redirects the settings root, so it has to exist before a test
 * trusts a signer.
 */
#include "TokenFileSupport.h"

#include "harness/Bytes.h"
#include "harness/Process.h"
#include "platform/SettingsLocator.h"
#include "tokendb/databases/XMLTokenDatabase.h"

#include <gtest/gtest.h>

#include <QSettings>

#include <regex>

namespace zel::test {

namespace {

std::string base64Of(const std::string& bytes) {
    // With -A openssl writes no line breaks inside the text. A line end at the tail is cut,
    // because the result is placed between two tags.
    std::string text = runOpenssl({"base64", "-A"}, bytes);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

std::string hexOf(const std::string& bytes) {
    return toHex(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

// Only quotes and backslashes are escaped, so the text must hold no control characters. Passwords
// and raw serial bytes go through hexOf first, as they may be any bytes.
std::string json(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// Turns "20240531" into [2024, 5, 31]. Going through numbers drops the leading zeros, which JSON
// does not allow. The text needs all its digits: "202405" leaves nothing for the day, and
// std::stoi throws.
std::string ymd(const std::string& compact) {
    return "[" + std::to_string(std::stoi(compact.substr(0, 4))) + ", " + std::to_string(std::stoi(compact.substr(4, 2))) +
           ", " + std::to_string(std::stoi(compact.substr(6, 2))) + "]";
}

}  // namespace

// The certificate is self-signed and the key is stored without a passphrase, so later signing runs
// ask for nothing. Both PEM files stay in dir, which must outlive the signer, since keyPem is only
// a path.
Signer makeSigner(const std::filesystem::path& dir, const std::string& name, int padding) {
    Signer s;
    s.keyPem = (dir / (name + ".key")).string();
    const std::string certPem = (dir / (name + ".crt")).string();
    std::vector<std::string> args = {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", s.keyPem, "-out",
                                     certPem, "-subj", "/CN=" + name, "-days", "3650"};
    // Each unit of padding adds one byte of comment to the certificate. A padding of 4096
    // therefore takes it past kBatchCertificateMostBytes, whatever the rest measures.
    if (padding > 0) {
        args.push_back("-addext");
        args.push_back("nsComment=" + std::string(static_cast<std::size_t>(padding), 'p'));
    }
    static_cast<void>(runOpenssl(args));
    // The digest is taken over the DER bytes, the same bytes that signFile embeds, and not over
    // the PEM text.
    s.certificateDer = runOpenssl({"x509", "-in", certPem, "-outform", "DER"});
    const std::string digest = runOpenssl({"dgst", "-sha256", "-binary"}, s.certificateDer);
    s.digest = hexOf(digest);
    return s;
}

TokenFileEnvironment::TokenFileEnvironment() {
    // The variable must be set before the store's path is asked for, or the trust setting would
    // land outside this test's folder.
    m_env.set(ZEL::Platform::kSettingsRootVariable, m_settings.path().string());
}

TokenFileEnvironment::~TokenFileEnvironment() = default;

void TokenFileEnvironment::trust(const std::vector<std::string>& digests) { trustSigners(digests); }

// Replaces the whole list, so signers trusted by an earlier call are dropped and an empty vector
// leaves none.
void trustSigners(const std::vector<std::string>& digests) {
    QSettings store(ZEL::Platform::settingsLocator()->storePath(ZEL::Platform::SettingsScope::Machine, "Zel",
                                                                 "Software Token\\Library"),
                    QSettings::IniFormat);
    QStringList list;
    for (const std::string& d : digests) list.append(QString::fromStdString(d));
    store.setValue(ZEL::Tavolix::kTrustedSignersSetting, list);
    // Writes the value to the file now, so that whoever opens the store next reads it.
    store.sync();
}

// Stores one string instead of a list, as a setting written by hand may be. QSettings quotes a
// string that holds a comma, so "a,b" is read back as one text and not as two entries.
void TokenFileEnvironment::trustAsText(const std::string& text) {
    QSettings store(ZEL::Platform::settingsLocator()->storePath(ZEL::Platform::SettingsScope::Machine, "Zel",
                                                                 "Software Token\\Library"),
                    QSettings::IniFormat);
    store.setValue(ZEL::Tavolix::kTrustedSignersSetting, QString::fromStdString(text));
    store.sync();
}

// Eight digits as [y, m, d]; any other text goes into the file as it is.
std::string dateOf(const std::string& date) {
    // "20240531" becomes [2024, 5, 31], whereas "2024/05/31" has ten characters and goes out as a
    // string. Only the form is checked, so "20249999" still counts as a date and gives [2024, 99,
    // 99].
    const bool compact = date.size() == 8 && date.find_first_not_of("0123456789") == std::string::npos;
    return compact ? ymd(date) : json(date);
}

// Optional values that are not set are left out of the request. The check at the end returns from
// this function only, so after a failure the calling test goes on unless it looks for one.
void writeModelFile(const std::filesystem::path& path, const ModelFile& file) {
    std::string request = "{\"path\": " + json(path.string()) + ", \"password\": " +
                          json(hexOf(file.password)) + ", \"secret\": \"00112233445566778899aabbccddeeff\"";
    if (file.signer) {
        request += ", \"key_pem\": " + json(file.signer->keyPem);
        // Without this field the request names a signing key but no certificate.
        if (file.withCertificate) request += ", \"certificate\": " + json(hexOf(file.signer->certificateDer));
    }
    if (file.flipSignature) request += ", \"flip_signature\": true";
    // Tests whether a record was chosen, not its number, so record 0 can be named.
    if (file.tamperRecord) request += ", \"tamper_record\": " + std::to_string(*file.tamperRecord);
    if (file.defBirth) request += ", \"birth\": " + dateOf(*file.defBirth);
    request += ", \"tokens\": [";
    for (std::size_t i = 0; i < file.tokens.size(); ++i) {
        const ModelToken& t = file.tokens[i];
        request += (i ? ", " : "") + std::string("{\"sn\": ") + json(t.serial) + ", \"seed\": " + json(t.seedHex) +
                   ", \"alg\": " + std::to_string(t.alg) + ", \"digits\": " + std::to_string(t.digits) +
                   ", \"interval\": " + std::to_string(t.interval) + ", \"form_factor\": " + std::to_string(t.formFactor);
        if (t.protectPassword) request += ", \"protect_password\": " + json(hexOf(*t.protectPassword));
        if (t.addPin) request += ", \"add_pin\": " + std::to_string(*t.addPin);
        if (t.pinType) request += ", \"pin_type\": " + std::to_string(*t.pinType);
        if (t.timeDerivedSeeds) request += ", \"time_derived\": " + std::to_string(*t.timeDerivedSeeds);
        if (t.deathDate) request += ", \"death\": " + ymd(*t.deathDate);
        if (t.birthDate) request += ", \"birth\": " + dateOf(*t.birthDate);
        if (t.serialBytes) request += ", \"sn_hex\": " + json(hexOf(*t.serialBytes));
        if (t.label) request += ", \"label\": " + json(*t.label);
        request += ", \"attributes\": [";
        // A list of pairs keeps the order of the attributes and lets a name occur twice, which a
        // JSON object would not.
        for (std::size_t j = 0; j < t.attributes.size(); ++j) {
            request += (j ? ", [" : "[") + json(t.attributes[j].first) + ", " + json(t.attributes[j].second) + "]";
        }
        request += "]}";
    }
    request += "]}";
    const ProcessResult r = runProcess({kSystemPython, ZEL_TOKENDB_MODEL, "--header", ZEL_TKN_CONSTANTS_HEADER, "write"},
                                       request);
    ASSERT_EQ(r.exitCode, 0) << r.err;
}

void signFile(const std::filesystem::path& path, const Signer& signer) {
    std::string text = readFile(path);
    // Every element of the header and the records that holds text: its dotted path, a blank,
    // the text and a newline, in document order; the trailer is not covered.
    static const std::regex tag("<(/?)([A-Za-z0-9_]+)>([^<]*)");
    std::vector<std::string> open;
    std::string lines;
    // The iterators refer to text itself, so it must stay unchanged until the loop is done; the
    // insertion comes afterwards.
    for (auto it = std::sregex_iterator(text.begin(), text.end(), tag); it != std::sregex_iterator(); ++it) {
        const std::string name = (*it)[2];
        if ((*it)[1].length() != 0) {
            if (!open.empty()) open.pop_back();
            continue;
        }
        if (name == "TKNTrailer") break;
        // The root element is kept off the stack, so paths start below it: an SN of 000000000001
        // in a TKN under the root gives the line "TKN.SN 000000000001".
        if (name != "TKNBatch") open.push_back(name);
        const std::string value = (*it)[3];
        const auto next = std::next(it);
        // An element is a leaf when the very next tag closes it. Containers fail this test, though
        // the line break and indent after their tag would otherwise pass as a value.
        const bool leaf = next != std::sregex_iterator() && (*next)[1].length() != 0 && (*next)[2] == name;
        if (!leaf || value.empty()) continue;
        std::string dotted;
        for (const std::string& part : open) dotted += (dotted.empty() ? "" : ".") + part;
        lines += dotted + " " + value + "\n";
    }
    const std::string signature = runOpenssl({"dgst", "-sha1", "-sign", signer.keyPem}, lines);
    // The search includes the four blanks of indent, so the file must have the model's layout. If
    // it is not found, the function returns and the file stays as it was.
    const auto at = text.find("    </TKNTrailer>");
    ASSERT_NE(at, std::string::npos);
    // The loop stopped at the trailer, so adding these two elements there does not alter the
    // signed lines.
    text.insert(at, "        <BatchSignature>" + base64Of(signature) + "</BatchSignature>\n        <BatchCertificate>" +
                        base64Of(signer.certificateDer) + "</BatchCertificate>\n");
    writeFile(path, text);
}

std::shared_ptr<ZEL::Tavolix::Token> makeToken(const std::string& serial, const std::string& seed,
                                               const std::string& deathDate) {
    using namespace ZEL::Tavolix;
    auto token = std::make_shared<Token>();
    auto a = token->attributes();
    a->setSerialNumber(ZtpBytes(reinterpret_cast<const unsigned char*>(serial.data()), static_cast<unsigned>(serial.size())));
    a->setAlgorithmType(1);
    a->setDigits(8);
    a->setInterval(60);
    a->setFormFactor(0x20000000);
    ZtpCompactDate birth;
    std::memcpy(birth.text, "20200101", 8);
    a->setBirthDate(birth);
    ZtpCompactDate death;
    // Eight characters are copied whatever the length of deathDate, so it must hold at least that
    // many. The compact form is year, month and day without separators.
    std::memcpy(death.text, deathDate.data(), 8);
    a->setDeathDate(death);
    const Bytes bytes = fromHex(seed);
    token->setSeed(ZtpBytes(bytes.data(), static_cast<unsigned>(bytes.size())));
    return token;
}

std::string seedHex(const ZEL::Tavolix::Token& token) {
    const ZEL::Tavolix::ZtpBytes seed = token.seed();
    // The local copy keeps the bytes alive while they are read; how many are read is decided by
    // the token's seedLength.
    return toHex(seed.data(), token.seedLength());
}

}  // namespace zel::test
