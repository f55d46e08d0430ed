/*
 * Edits token records in place so that tokens with equal labels can be told apart. One pass gives
 * an empty label the token's serial number, then numbers the later records that share the label.
 */
#include "UniqueLabels.h"

#include "ApiRecordText.h"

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
    // Each label read once; a label written is read back, cut as the record holds it.
    std::vector<QString> labels;
    labels.reserve(records.size());
    for (const tagTOKENEXTENDEDINFO& record : records) labels.push_back(labelOf(record));
    const auto relabel = [&](std::size_t k, const QString& label) {
        writeLabel(records[k], label);
        labels[k] = labelOf(records[k]);
    };
    // Three tokens labelled Bank become Bank (1), Bank (2) and Bank (3).
    for (std::size_t i = 0; i < records.size(); ++i) {
        QString name = labels[i];
        if (name.isEmpty()) {
            relabel(i, latin1Field(records[i].serialNumber));
            name = labels[i];
        }
        // Starts at 2 because the record at i takes number 1, but only once a duplicate has turned
        // up.
        int counter = 2;
        for (std::size_t j = i + 1; j < records.size(); ++j) {
            if (labels[j] != name) continue;
            relabel(j, QCoreApplication::translate("ModelAccessor", "%1 (%2)").arg(name, QString::number(counter)));
            ++counter;
        }
        // A counter still at 2 means no later record matched, and the label stays unnumbered.
        if (counter > 2) relabel(i, QStringLiteral("%1 (%2)").arg(name, QString::number(1)));
    }
}

}  // namespace ZEL::Tavolix::Translation
