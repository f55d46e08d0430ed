/*
 * Numbers repeated labels in place. Each record in turn is the base, and later records with its
 * label get suffixes from 2 upwards. A blank label takes the serial number when its record's turn
 * comes.
 */
#include "translation/UniqueLabels.h"

#include "translation/ApiRecordText.h"

#include <QCoreApplication>
#include <QString>

namespace ZEL::Tavolix::Translation {
namespace {

QString labelOf(const tagTOKENEXTENDEDINFO& record) { return utf8Field(record.label); }

void writeLabel(tagTOKENEXTENDEDINFO& record, const QString& label) {
    writeUtf8Field(record.label, sizeof record.label, label.toUtf8());
}

}  // namespace

void makeLabelsUnique(std::vector<tagTOKENEXTENDEDINFO>& records) {
    for (std::size_t i = 0; i < records.size(); ++i) {
        QString name = labelOf(records[i]);
        if (name.isEmpty()) {
            name = latin1Field(records[i].serialNumber);
            writeLabel(records[i], name);
        }
        int counter = 2;
        for (std::size_t j = i + 1; j < records.size(); ++j) {
            if (labelOf(records[j]) != name) continue;
            writeLabel(records[j], QCoreApplication::translate("ModelAccessor", "%1 (%2)").arg(name, QString::number(counter)));
            ++counter;
        }
        // The counter passes 2 only after a match, so a lone label stays bare: A, A, A ends as A
        // (1), A (2), A (3).
        if (counter > 2) writeLabel(records[i], QStringLiteral("%1 (%2)").arg(name, QString::number(1)));
    }
}

}  // namespace ZEL::Tavolix::Translation
