#pragma once

// The steps of the token batch file format that the context's open, read and write dispatch
// calls: flavour detection, the XML header and record readers and writers, the compact
// records and the wrapping of whole store files. All take the context and answer 0 or a
// status code.

struct TknContext;

// Offset from Position of the first ':', '#' or '<' directly followed by "TKNHeader" before
// WindowEnd, or -1; sets Flavour (and Version for a compact file).
int TknDetectFlavour(TknContext* ctx);

[[nodiscard]] int TknParseXmlHeader(TknContext* ctx);
[[nodiscard]] int TknWriteXmlHeader(TknContext* ctx);
[[nodiscard]] int TknParseTokenRecord(TknContext* ctx);
[[nodiscard]] int TknFormatTokenRecord(TknContext* ctx);
[[nodiscard]] int TknParseCompactRecord(TknContext* ctx);
[[nodiscard]] int TknFormatCompactRecord(TknContext* ctx);
// In place over `length` bytes of `buffer` (room `capacity`); the new length in *length.
[[nodiscard]] int TknWrapBuffer(TknContext* ctx, unsigned char* buffer, int* length, int capacity);
[[nodiscard]] int TknUnwrapBuffer(TknContext* ctx, unsigned char* buffer, int* length);
