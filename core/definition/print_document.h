// The content of one printed document (receipt, statement, report) and the
// business header printed on every page. Their layout lives in exchange/.
#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

namespace kestrum {

using LabelValue = std::pair<QString, QString>;

struct DocumentTable {
    std::optional<QString> title;
    QStringList headers;
    std::vector<QStringList> rows;
    std::optional<QStringList> totalRow;
    QSet<int> moneyColumns;
};

struct PrintDocument {
    QString title;
    QString number;
    QString dateText;
    std::vector<LabelValue> partyRows;
    std::vector<DocumentTable> tables;
    std::vector<LabelValue> amountRows;
    QString note;
    QStringList signatureLabels;
};

struct BusinessHeader {
    QString name;
    QString address;
    QString phone;
    QString footer;
};

} // namespace kestrum
