/*
 * Gives the library and its plug-ins a common read-only description, filled once by the
 * constructor and then shared through TransDllPtr or a shared list. Nothing in it tells which of
 * the two record types it came from.
 */
#pragma once

// One library or plug-in description, from the public API's 560-byte library or plug-in
// record.

#include "kelbin32/Kelbin32.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <memory>

namespace ZEL::Tavolix {

class TranslationDllInfo {
public:
    // The argument's type alone picks the field mapping. The two records have the same size, so a
    // size check cannot tell them apart.
    explicit TranslationDllInfo(const tagDLLEXTENDEDINFO& record);
    explicit TranslationDllInfo(const tagPLUGININFO& record);
    virtual ~TranslationDllInfo() = default;
    TranslationDllInfo(const TranslationDllInfo&) = delete;
    TranslationDllInfo& operator=(const TranslationDllInfo&) = delete;

    [[nodiscard]] const QString& version() const { return m_version; }
    [[nodiscard]] const QString& name() const { return m_name; }
    // Copied from the record's own number, not parsed from the version() text.
    [[nodiscard]] std::int32_t majorVersion() const { return m_majorVersion; }
    [[nodiscard]] std::int32_t minorVersion() const { return m_minorVersion; }
    [[nodiscard]] QUuid guid() const { return m_guid; }

private:
    QString m_version;
    QString m_name;
    std::int32_t m_majorVersion;
    std::int32_t m_minorVersion;
    QUuid m_guid;
};

using TransDllPtr = std::shared_ptr<TranslationDllInfo>;
using TransDllListPtr = std::shared_ptr<QList<TransDllPtr>>;

}  // namespace ZEL::Tavolix
