#pragma once

// What the provider's documentation fixes about its algorithm items: the type-601 ids of
// each kind in list order with their flags, and which of them the toolkit offers so far.

#include <cstdint>
#include <set>
#include <vector>

namespace provider_tables {

struct Entry {
    std::int32_t id;
    std::uint64_t flags;
};

constexpr std::uint64_t kCipher = 0x80000018;
constexpr std::uint64_t kPbe = 0x18;
constexpr std::uint64_t kSet = 0x80000000;

// Kind 2 in list order, the trailing RC2_40_CBC and RC4_40 included.
inline const std::vector<Entry> kCiphers = {
    {41001, kCipher}, {31, kCipher},    {45, kCipher},    {30, kCipher},    {29, kCipher},    {32, kCipher},
    {33, kCipher},    {43, kCipher},    {44, kCipher},    {60, kCipher},    {61, kCipher},    {62, kCipher},
    {63, kCipher},    {98, kCipher},    {37, kCipher},    {38, kCipher},    {39, kCipher},    {40, kCipher},
    {5, kCipher},     {118, kCipher},   {120, kCipher},   {121, kCipher},   {122, kCipher},   {123, kCipher},
    {44001, kCipher}, {20004, kCipher}, {20005, kCipher}, {20006, kCipher}, {20007, kCipher}, {20008, kCipher},
    {20009, kCipher}, {20001, kCipher}, {20002, kCipher}, {20003, kCipher}, {142, kCipher},   {141, kCipher},
    {144, kCipher},   {143, kCipher},   {198, kCipher},   {201, kCipher},   {146, kCipher},   {145, kCipher},
    {148, kCipher},   {147, kCipher},   {199, kCipher},   {202, kCipher},   {150, kCipher},   {149, kCipher},
    {152, kCipher},   {151, kCipher},   {200, kCipher},   {203, kCipher},   {262, kCipher},   {261, kCipher},
    {263, kCipher},   {264, kCipher},   {266, kCipher},   {265, kCipher},   {267, kCipher},   {268, kCipher},
    {270, kCipher},   {269, kCipher},   {271, kCipher},   {272, kCipher},   {213, kPbe},      {214, kPbe},
    {215, kPbe},      {216, kPbe},      {217, kPbe},      {218, kPbe},      {227, kPbe},      {98, kCipher},
    {97, kCipher},
};

// Kind 3.
inline const std::vector<Entry> kDigests = {
    {50001, 0}, {64, kSet}, {165, kSet}, {162, kSet}, {163, kSet}, {164, kSet}, {3, kSet}, {9, kSet}, {4, kSet},
};

// Kind 0: the unique-value generator.
inline const std::vector<Entry> kUniqueValue = {{20101, 0}};

// Kind 4, the repeated items included.
inline const std::vector<Entry> kRandoms = {
    {100001, kSet}, {100003, kSet}, {100006, kSet}, {100004, kSet}, {100006, kSet}, {100007, 0},     {100004, kSet},
    {100005, kSet}, {100009, 0},    {100012, 0},    {100014, kSet}, {100015, kSet}, {100016, kSet}, {100017, kSet},
    {100018, kSet}, {100019, kSet}, {100010, kSet}, {100011, kSet}, {100012, 0},
};

// Kind 7.
inline const std::vector<Entry> kMacs = {
    {50100, 0x80000084}, {50101, 0x80000084}, {50102, 0x80000084},
    {50103, 0x80000084}, {50104, 0x80000084}, {50105, 0x80000084},
};

// Kind 10.
inline const std::vector<Entry> kKdfs = {
    {60003, 0},    {60001, 0},    {60002, 0},    {60004, 0},    {60005, 0},    {60006, 0},    {60007, 0},
    {60008, 0},    {60009, kSet}, {60010, kSet}, {60011, kSet}, {60012, kSet}, {60013, kSet},
};

// Kind 11.
inline const std::vector<Entry> kKeyWraps = {{230, 0x801E0000}, {231, 0x801E0000}, {232, 0x801E0000}};

// The items that wait for their operation objects or for the big-number and curve arithmetic,
// by id.
inline const std::set<std::int32_t> kWaitingKinds = {};

// The RSA items (kinds 1, 6 and 8) with their flags: one item per cipher operation, one for
// signing and one for verifying each bare scheme, the combined algorithms for both.
inline const std::vector<Entry> kRsaItems = {
    {19, 0x4000}, {19, 0x2000}, {19, 0x800}, {19, 0x1000}, {155, 0x800}, {155, 0x4000}, {10004, 0x800},
    {10004, 0x4000}, {10001, 0x800}, {10001, 0x4000}, {6, 0x4000}, {6, 0x2000}, {6, 0x800}, {6, 0x1000},
    {19, 0x2}, {19, 0x4}, {6, 0x2}, {6, 0x4}, {10002, 0x2}, {10002, 0x4}, {10003, 0x2}, {10003, 0x4},
    {10106, 0x2}, {10106, 0x4}, {10108, 0x2}, {10108, 0x4}, {10110, 0x2}, {10110, 0x4}, {10112, 0x2},
    {10112, 0x4}, {10114, 0x2}, {10114, 0x4},
    {7, 0x6}, {8, 0x6}, {65, 0x6}, {10101, 0x6}, {133, 0x6}, {130, 0x6}, {131, 0x6}, {132, 0x6}, {10109, 0x6},
    {10102, 0x6}, {10107, 0x6}, {10111, 0x6}, {10113, 0x6}, {10115, 0x6}, {10103, 0x6}, {10104, 0x6}, {10105, 0x6},
    {80001, 0}, {80002, 0}, {80003, 0}, {80004, 0},
};

// The DSA and DH items with their flags: DSA signing and verifying, the five digest pairs for
// both, DSA and DH key generation, DH key agreement, DSA and DH parameter generation.
inline const std::vector<Entry> kDlItems = {
    {116, 0x2}, {116, 0x4}, {113, 0x6}, {273, 0x6}, {274, 0x6}, {275, 0x6}, {276, 0x6},
    {10401, 0}, {10302, 0}, {28, 0},
    {10402, kSet}, {10403, kSet}, {10301, 0},
};

// The EC items with their flags: ECDSA signing and verifying, the five digest pairs for both,
// ECDH and ECDH with the cofactor, EC key and parameter generation, ECAES and the five ECIES algorithms,
// encryption and decryption.
inline const std::vector<Entry> kEcItems = {
    {10204, 0x2},    {10204, 0x4},   {179, 0x6},      {233, 0x6},     {234, 0x6},      {235, 0x6},
    {236, 0x6},      {10201, 0},     {10202, 0},      {10205, 0},     {10206, 0},      {10203, 0x800},
    {10203, 0x4000}, {10207, 0x800}, {10207, 0x4000}, {10208, 0x800}, {10208, 0x4000}, {10209, 0x800},
    {10209, 0x4000}, {10210, 0x800}, {10210, 0x4000}, {10211, 0x800}, {10211, 0x4000},
};

// The algorithms whose kernel methods exist: their items stand in the list now.
inline const std::set<std::int32_t> kPresent = {
    41001, 5,     97,    20004, 20005, 20006, 142,   141,   144,   143,   198,   146,   145,   148,   147,   199,
    150,   149,   152,   151,   200,   50001, 64,    165,   162,   163,   164,   3,     9,     4,     50100, 50101,
    50102, 50103, 50104, 50105, 230,   231,   232,   100002,
    // DES, triple DES, RC2, RC5, XTS, GCM, CCM, Camellia
    31,    45,    30,    29,    32,    33,    43,    44,    60,    61,    62,    63,    98,    37,    38,    39,
    40,    118,   120,   121,   122,   123,   44001, 20007, 20008, 20009, 20001, 20002, 20003, 201,   202,   203,
    262,   261,   263,   264,   266,   265,   267,   268,   270,   269,   271,   272,
    // the password-based ciphers
    213,   214,   215,   216,   217,   218,   227,
    // key derivation, the unique-value generator and the one-time-pad random
    60003, 60001, 60002, 60004, 60005, 60006, 60007, 60008,
    60009, 60010, 60011, 60012, 60013, 20101, 100009,
    // the random generators over the generators and entropy sources that exist
    100001, 100003, 100006, 100007, 100004, 100005, 100012, 100014, 100015, 100016, 100017, 100018, 100019,
    // the Dual-EC generators over the NIST curve paths
    100010, 100011,
};

constexpr std::int32_t kPaddingRandom = 100002;

// The entries of a kind that stand in the list now, in the kind's order.
inline std::vector<Entry> present(const std::vector<Entry>& kind) {
    std::vector<Entry> out;
    for (const Entry& e : kind) {
        if (kPresent.count(e.id)) out.push_back(e);
    }
    return out;
}

}  // namespace provider_tables
