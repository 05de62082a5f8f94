// Numbers, money and dates as the business shows them: "," groups, "."
// before decimals, English month abbreviations, in every language.
#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

namespace kestrum {

class RecordStore;
class RecordDatabase;

class MoneyFormat {
public:
    MoneyFormat(QString symbol = QStringLiteral("Rs"), int decimals = 0)
        : symbol(std::move(symbol)), decimals(decimals) {}

    // The currency and decimals of the current settings (defined beside
    // the store's texts, in record_store.cpp).
    static MoneyFormat fromStore(RecordStore &store);
    static MoneyFormat fromDatabase(const RecordDatabase &database);

    // Rounded on the exact binary value, exact halves away from zero,
    // grouped by ",". A non-finite value shows as 0.
    QString number(double value, std::optional<int> decimals = std::nullopt) const;
    // The symbol, a space and the number; the number alone when the symbol
    // is empty.
    QString money(double value) const;
    // The same two, appended to the text: lists and exports write
    // thousands of them into one text.
    void appendNumber(QString &text, double value, std::optional<int> decimals = std::nullopt) const;
    void appendMoney(QString &text, double value) const;
    // "05 Mar 2024"; "" for none.
    QString date(const std::optional<QDateTime> &date) const;
    QString date(const QDate &date) const;

    QString symbol;
    int decimals;
};

} // namespace kestrum
