/*
 * Runs Python scripts and oathtool as child processes to make links, one-time codes, serials and
 * random token cases for tests to compare with. Token cases travel to the scripts as rows of
 * space-separated fields on standard input, which one shared piece of Python parses, and the
 * answers come back in the order of the rows. Links, codes and serials made in lists are counted
 * against the requests, and the functions for a single one ask for a list of one. A program that
 * fails or a count that differs throws std::runtime_error. Nothing is kept between calls.
 */
#include "StandardTokenOracles.h"

#include "harness/Process.h"

#include <chrono>
#include <sstream>
#include <stdexcept>

namespace zel::test {
namespace {

// The script goes in with -c, which leaves standard input free for the token rows; args reach it
// as sys.argv[1] and on.
ProcessResult python(const std::string& script, const std::vector<std::string>& args, const std::string& input = {}) {
    std::vector<std::string> argv = {kSystemPython, "-c", script};
    argv.insert(argv.end(), args.begin(), args.end());
    ProcessResult r = runProcess(argv, input);
    // Python exits with a nonzero code on an uncaught exception, such as a module that is not
    // installed or a value a script's table lacks. Its error output goes into the message, so the
    // traceback shows in the test log.
    if (r.exitCode != 0) throw std::runtime_error("python3 failed: " + r.err);
    return r;
}

// Takes line ends off the end only, because print adds one that is no part of the link or code.
std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

// One token a line for the scripts: kind hash digits period counter secretHex issuer account,
// the texts hex-encoded so any character passes.
std::string hexOf(const std::string& text) {
    // An empty text is sent as "-", which cannot be mistaken for hex, and text() in the script
    // turns it back.
    static const char* digits = "0123456789abcdef";
    std::string out;
    // The unsigned type matters: the bytes of "ä" are c3 a4, and as signed chars they would give
    // negative indexes into digits.
    for (unsigned char c : text) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out.empty() ? "-" : out;
}

// The order of the fields must match the unpacking in kReadTokens, so change both together. A case
// with the defaults, the secret 00 and no names gives "totp SHA1 6 30 0 00 - -". The closing
// newline is relied on by twofactorCodes.
std::string line(const StandardTokenCase& t) {
    std::ostringstream out;
    out << (t.hotp ? "hotp" : "totp") << ' ' << t.hash << ' ' << t.digits << ' ' << t.period << ' ' << t.counter << ' '
        << t.secretHex << ' ' << hexOf(t.issuer) << ' ' << hexOf(t.account) << '\n';
    return out.str();
}

// A row may end with a time, for the code requests.
constexpr const char* kReadTokens = R"(
import sys
def text(h):
    return "" if h == "-" else bytes.fromhex(h).decode("utf-8")
tokens = []
for row in sys.stdin.read().split("\n"):
    if not row:
        continue
    kind, hash_, digits, period, counter, secret, issuer, account, *time = row.split(" ")
    tokens.append(dict(kind=kind, hash=hash_, digits=int(digits), period=int(period), counter=int(counter),
                       secret=bytes.fromhex(secret), issuer=text(issuer), account=text(account),
                       time=int(time[0]) if time else 0))
)";

// The final newline does not produce an extra empty row, so the number of lines equals the number
// of print calls and can be compared with the number of requests.
std::vector<std::string> outputLines(const std::string& out) {
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string row; std::getline(in, row);) lines.push_back(row);
    return lines;
}

}  // namespace

// Starts one process a call; for many tokens the list form below needs only one.
std::string otpauthLink(const StandardTokenCase& token) { return otpauthLinks({token}).at(0); }

std::vector<std::string> otpauthLinks(const std::vector<StandardTokenCase>& tokens) {
    std::string input;
    for (const StandardTokenCase& t : tokens) input += line(t);
    const std::string script = std::string(kReadTokens) + R"(
import base64, urllib.parse
for t in tokens:
  label = urllib.parse.quote((t["issuer"] + ":" if t["issuer"] else "") + t["account"], safe="")
  params = [("secret", base64.b32encode(t["secret"]).decode().rstrip("=")), ("algorithm", t["hash"]),
            ("digits", str(t["digits"]))]
  if t["issuer"]:
      params.append(("issuer", t["issuer"]))
  if t["kind"] == "hotp":
      params.append(("counter", str(t["counter"])))
  else:
      params.append(("period", str(t["period"])))
  print("otpauth://%s/%s?%s" % (t["kind"], label, "&".join(k + "=" + urllib.parse.quote(v, safe="") for k, v in params)))
)";
    std::vector<std::string> links = outputLines(python(script, {}, input).out);
    // Callers pair links with tokens by position, so a differing count must not get through.
    if (links.size() != tokens.size()) throw std::runtime_error("python3 gave another number of links");
    return links;
}

// Puts all the tokens in one payload and so in one link, unlike otpauthLinks.
std::string migrationLink(const std::vector<StandardTokenCase>& tokens) {
    std::string input;
    for (const StandardTokenCase& t : tokens) input += line(t);
    // Writes the protobuf wire format by hand. A varint holds seven bits a byte, lowest first,
    // with the top bit set while more follow: 300 becomes ac 02. A key is the field number times 8
    // plus the wire type, so field 1 with bytes has the key 0a. A digit count other than 6 or 8 is
    // not in DIGITS and ends in an exception here. The base64 text is percent-encoded because its
    // + and = have meanings of their own in a query.
    const std::string script = std::string(kReadTokens) + R"(
import base64, urllib.parse
def varint(n):
    out = b""
    while True:
        b, n = n & 0x7F, n >> 7
        out += bytes([b | 0x80]) if n else bytes([b])
        if not n:
            return out
def field(number, wire, value):
    key = varint(number << 3 | wire)
    return key + varint(value) if wire == 0 else key + varint(len(value)) + value
ALGORITHMS = {"SHA1": 1, "SHA256": 2, "SHA512": 3}
DIGITS = {6: 1, 8: 2}
TYPES = {"hotp": 1, "totp": 2}
payload = b""
for t in tokens:
    name = (t["issuer"] + ":" if t["issuer"] else "") + t["account"]
    otp = (field(1, 2, t["secret"]) + field(2, 2, name.encode()) + field(3, 2, t["issuer"].encode()) +
           field(4, 0, ALGORITHMS[t["hash"]]) + field(5, 0, DIGITS[t["digits"]]) + field(6, 0, TYPES[t["kind"]]) +
           field(7, 0, t["counter"]))
    payload += field(1, 2, otp)
payload += field(2, 0, 1) + field(3, 0, 1) + field(4, 0, 0) + field(5, 0, 7)
print("otpauth-migration://offline?data=" + urllib.parse.quote(base64.b64encode(payload).decode(), safe=""))
)";
    return trimmed(python(script, {}, input).out);
}

std::string twofactorCode(const StandardTokenCase& token, std::uint64_t time) {
    return twofactorCodes({{token, time}}).at(0);
}

// Each request becomes a token row with a time at its end, and the codes come back in the order of
// the requests.
std::vector<std::string> twofactorCodes(const std::vector<CodeRequest>& requests) {
    std::string input;
    for (const CodeRequest& r : requests) {
        std::string row = line(r.token);
        // The row's newline becomes a space so that the time follows as a ninth field, which
        // kReadTokens collects in *time. For HOTP it is sent as well but not used.
        row.back() = ' ';
        input += row + std::to_string(r.time) + "\n";
    }
    // The key length check is turned off because the library otherwise refuses secrets under 128
    // bits, and the test secrets can be as short as one byte.
    const std::string script = std::string(kReadTokens) + R"(
from cryptography.hazmat.primitives import hashes
from cryptography.hazmat.primitives.twofactor.hotp import HOTP
from cryptography.hazmat.primitives.twofactor.totp import TOTP
for t in tokens:
    algorithm = {"SHA1": hashes.SHA1, "SHA256": hashes.SHA256, "SHA512": hashes.SHA512}[t["hash"]]()
    if t["kind"] == "hotp":
        code = HOTP(t["secret"], t["digits"], algorithm, enforce_key_length=False).generate(t["counter"])
    else:
        code = TOTP(t["secret"], t["digits"], algorithm, t["period"], enforce_key_length=False).generate(t["time"])
    print(code.decode())
)";
    std::vector<std::string> codes = outputLines(python(script, {}, input).out);
    if (codes.size() != requests.size()) throw std::runtime_error("python3 gave another number of codes");
    return codes;
}

std::string oathtoolCode(const StandardTokenCase& token, std::uint64_t time) {
    std::vector<std::string> argv = {"oathtool", "-d", std::to_string(token.digits)};
    if (token.hotp) {
        // Throws at once for another hash, so that a test does not compare with a code made by
        // SHA-1.
        if (token.hash != "SHA1") throw std::runtime_error("oathtool's HOTP knows SHA-1 only");
        argv.insert(argv.end(), {"--hotp", "-c", std::to_string(token.counter)});
    } else {
        // The time is given with -N as @ and the seconds since the epoch, so the code does not
        // depend on when the test runs.
        argv.insert(argv.end(),
                    {"--totp=" + token.hash, "-s", std::to_string(token.period), "-N", "@" + std::to_string(time)});
    }
    // The secret goes last and as hex, which oathtool expects unless told that it is base32.
    argv.push_back(token.secretHex);
    const ProcessResult r = runProcess(argv);
    if (r.exitCode != 0) throw std::runtime_error("oathtool failed: " + r.err);
    return trimmed(r.out);
}

// Clearing hotp takes the --totp branch, past the SHA-1 check. With a period of 1 the step number
// equals the time, so a counter of 1000 is asked for as second 1000.
std::string oathtoolHotp(const StandardTokenCase& token) {
    StandardTokenCase steps = token;
    steps.hotp = false;
    steps.period = 1;
    return oathtoolCode(steps, token.counter);
}

std::uint64_t secondsNow() {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
}

// The digest covers the issuer and account only; the secret just fills its field in the row and
// does not change the serial.
std::string standardSerialOracle(const std::string& issuer, const std::string& account) {
    StandardTokenCase token;
    token.issuer = issuer;
    token.account = account;
    token.secretHex = "00";
    return standardSerialOracles({token}).at(0);
}

std::vector<std::string> standardSerialOracles(const std::vector<StandardTokenCase>& tokens) {
    std::string input;
    for (const StandardTokenCase& t : tokens) input += line(t);
    // The remainder is padded to 11 digits, so 41 gives 900000000041 and every serial has 12
    // characters. The zero byte keeps "ab" with "c" apart from "a" with "bc".
    const std::string script = std::string(kReadTokens) + R"(
import hashlib
for t in tokens:
    digest = hashlib.sha256(t["issuer"].encode() + b"\0" + t["account"].encode()).digest()
    print("9%011d" % (int.from_bytes(digest[:8], "big") % 10**11))
)";
    std::vector<std::string> serials = outputLines(python(script, {}, input).out);
    if (serials.size() != tokens.size()) throw std::runtime_error("python3 gave another number of serials");
    return serials;
}

// Kind turns every two rows and hash every three, so any six rows in a run cover each pairing of
// them. Large counters stop at 2^64 - 4, which leaves room for three steps up without wrapping.
// Python's secrets takes no seed, so a failing case cannot be made again and must be read from the
// test's output.
std::vector<StandardTokenCase> randomStandardTokens(int count) {
    const std::string script = R"(
import secrets, sys
hashes = ["SHA1", "SHA256", "SHA512"]
for i in range(int(sys.argv[1])):
    hotp = i % 2 == 1
    counter = secrets.choice([secrets.randbelow(1000), 2**64 - 4 - secrets.randbelow(3), secrets.randbits(63)]) if hotp else 0
    length = secrets.choice([1, 10, 16, 20, 32, 64, 65, 100, 128, 1 + secrets.randbelow(128)])
    print("%s %s %d %d %d %s" % ("hotp" if hotp else "totp", hashes[i % 3], 6 + secrets.randbelow(3),
          secrets.choice([10, 30, 60, 90, 3600, 86400, 10 + secrets.randbelow(86391)]), counter,
          secrets.token_bytes(length).hex()))
)";
    std::vector<StandardTokenCase> tokens;
    std::istringstream rows(python(script, {std::to_string(count)}).out);
    std::string kind;
    int i = 0;
    // Ends when no further word can be read; the fields below are read in the order the script
    // prints them.
    while (rows >> kind) {
        StandardTokenCase t;
        t.hotp = kind == "hotp";
        rows >> t.hash >> t.digits >> t.period >> t.counter >> t.secretHex;
        // The row number in both names gives every token of one call its own issuer and account,
        // and so its own input to the serial.
        t.issuer = "Random " + std::to_string(i);
        t.account = "user" + std::to_string(i) + "@example.com";
        tokens.push_back(t);
        ++i;
    }
    return tokens;
}

}  // namespace zel::test
