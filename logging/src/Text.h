#pragma once

// Conversions between the facade's narrow and wide texts and log4cxx's own text type.

#include <log4cxx/helpers/transcoder.h>
#include <log4cxx/logstring.h>

#include <string>

namespace ZelLogger::detail {

inline log4cxx::LogString toLogString(const std::string& text) {
    log4cxx::LogString out;
    log4cxx::helpers::Transcoder::decode(text, out);
    return out;
}

inline log4cxx::LogString toLogString(const std::wstring& text) {
    log4cxx::LogString out;
    log4cxx::helpers::Transcoder::decode(text, out);
    return out;
}

inline std::string toNarrow(const log4cxx::LogString& text) {
    std::string out;
    log4cxx::helpers::Transcoder::encode(text, out);
    return out;
}

}  // namespace ZelLogger::detail
