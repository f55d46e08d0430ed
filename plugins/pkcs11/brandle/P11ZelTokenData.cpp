#include "brandle/P11ZelTokenData.h"

#include <cstring>

namespace ZEL::Brandle {
namespace {

using ZEL::Tavolix::ZtpString;

ZtpString<unsigned char> textString(const std::string& text) {
    return ZtpString<unsigned char>(reinterpret_cast<const unsigned char*>(text.data()),
                                    static_cast<unsigned>(text.size()));
}

// Year, month and day characters, each piece in its place.
ZEL::Tavolix::ZtpCompactDate compactDate(const char (&date)[8]) {
    ZEL::Tavolix::ZtpCompactDate out;
    std::memcpy(out.text, date, 4);
    std::memcpy(out.text + 4, date + 4, 2);
    std::memcpy(out.text + 6, date + 6, 2);
    return out;
}

}  // namespace

// The record's numbers were checked to fit an int when they were read.
P11ZelTokenData::P11ZelTokenData(const P11TokenData& record)
    : m_record(record),
      m_serialNumber(textString(record.id)),
      m_label(textString(record.label)),
      m_interval(static_cast<int>(record.interval)),
      m_digits(static_cast<int>(record.length)),
      m_pinRequired(record.pinRequirement != 0),
      m_deathDate(compactDate(record.endDate)),
      m_birthDate(compactDate(record.startDate)) {}

void P11ZelTokenData::setLabel(const std::string& label) {
    m_label = textString(label);
    m_record.label = label;
}

}  // namespace ZEL::Brandle
