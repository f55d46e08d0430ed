#pragma once

// The codes of the CT-KIP processor chain, besides 0 for success.

namespace ZEL::Tavolix::CTKIP {

inline constexpr int kTransportNoAuthDataOrResponse = 10;  // a reply without AuthData text or Response
inline constexpr int kTransportHttpFailed = 11;            // opening, a header, sending or reading failed
inline constexpr int kTransportNoNextProcessor = 13;       // nothing behind the SOAP processor
inline constexpr int kTransportSendAnsweredTwo = 14;       // the HTTP service's send answered 2

}  // namespace ZEL::Tavolix::CTKIP
