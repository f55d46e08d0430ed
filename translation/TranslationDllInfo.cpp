/*
 * Builds one kind of description from two record types, choosing the matching fields of each, so
 * that callers can treat the library and its plug-ins alike.
 */
#include "TranslationDllInfo.h"

#include "ApiRecordText.h"

namespace ZEL::Tavolix {

using namespace Translation;

// The library's record and a plug-in's share one layout.
static_assert(sizeof(tagDLLEXTENDEDINFO) == sizeof(tagPLUGININFO));
// The library constructor takes its GUID from the bytes named reserved, which is right only while
// they sit where a plug-in record keeps its guid.
static_assert(offsetof(tagDLLEXTENDEDINFO, reserved) == offsetof(tagPLUGININFO, guid));

TranslationDllInfo::TranslationDllInfo(const tagDLLEXTENDEDINFO& record)
    : m_version(utf8Field(record.version)),
      m_name(utf8Field(record.description)),
      m_majorVersion(record.majorVersion),
      m_minorVersion(record.minorVersion),
      m_guid(guidField(record.reserved)) {}

// Here dllNumber1 and dllNumber2 supply the major and minor version.
TranslationDllInfo::TranslationDllInfo(const tagPLUGININFO& record)
    : m_version(utf8Field(record.version)),
      m_name(utf8Field(record.name)),
      m_majorVersion(record.dllNumber1),
      m_minorVersion(record.dllNumber2),
      m_guid(guidField(record.guid)) {}

}  // namespace ZEL::Tavolix
