// Prints, one JSON array on standard output, every phrase that the
// installment definition hands to the screens for translation: its labels,
// hints, choices and titles, and the texts that its reports, record
// sections, computed values and status chips put on screen, gathered by
// building all of them over the sample shop on a spread of days. A text
// that equals a value stored in a record is the shop's own data and is left
// out, as is a text without letters or with a shown date in it; the first
// number of a text becomes "{n}", as the number rule of tr finds it.
#include "core/clock.h"
#include "core/definition/app_definition.h"
#include "core/json/json_writer.h"
#include "core/record_database.h"
#include "domain/installment_definition.h"
#include "domain/sample_data.h"

#include <QCoreApplication>
#include <QDate>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <set>

using namespace kestrum;

namespace {

class PhraseSet {
public:
    explicit PhraseSet(QSet<QString> recordData) : m_recordData(std::move(recordData)) {}

    // A text the definition names itself: a phrase when it has words.
    void addFixed(const QString &text)
    {
        if (hasLetters(text))
            m_phrases.insert(text);
    }

    // A text that a rule built: a phrase unless it is the shop's data.
    void addBuilt(const Value &value)
    {
        if (!value.isText())
            return;
        const QString text = value.text();
        if (m_recordData.contains(text))
            return;
        if (!hasLetters(text))
            return;
        static const QRegularExpression shownDate(
            QStringLiteral("\\b\\d{1,2} (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) \\d{4}\\b"));
        if (shownDate.match(text).hasMatch())
            return;
        static const QRegularExpression number(QStringLiteral("[0-9][0-9,.]*"));
        QString phrase = text;
        const QRegularExpressionMatch first = number.match(phrase);
        if (first.hasMatch())
            phrase.replace(first.capturedStart(), first.capturedLength(), QStringLiteral("{n}"));
        m_phrases.insert(phrase);
    }

    void addTable(const TableData &table)
    {
        for (const QString &header : table.headers)
            addFixed(header);
        for (const TableRow &row : table.rows) {
            for (const Value &cell : row)
                addBuilt(cell);
        }
        if (table.totalRow) {
            for (const Value &cell : *table.totalRow)
                addBuilt(cell);
        }
    }

    const std::set<QString> &phrases() const { return m_phrases; }

private:
    static bool hasLetters(const QString &text)
    {
        return std::any_of(text.begin(), text.end(), [](QChar c) { return c.isLetter(); });
    }

    QSet<QString> m_recordData;
    std::set<QString> m_phrases;
};

void collectTexts(const Value &value, QSet<QString> &into)
{
    if (value.isText()) {
        into.insert(value.text());
    } else if (value.isList()) {
        for (const Value &item : value.list())
            collectTexts(item, into);
    } else if (value.isMap()) {
        for (const auto &[key, item] : value.map())
            collectTexts(item, into);
    }
}

void addDefinitionTexts(const AppDefinition &definition, PhraseSet &phrases)
{
    phrases.addFixed(definition.tagline);
    for (const TableDefinition &table : definition.tables) {
        phrases.addFixed(table.pluralLabel);
        phrases.addFixed(table.singularLabel);
        for (const FieldDefinition &field : table.fields) {
            phrases.addFixed(field.label);
            if (field.hint)
                phrases.addFixed(*field.hint);
            for (const QString &choice : field.choices)
                phrases.addFixed(choice);
        }
        for (const ComputedValue &computed : table.computedValues)
            phrases.addFixed(computed.label);
        for (const RecordSection &section : table.sections)
            phrases.addFixed(section.title);
        for (const RecordAction &action : table.actions)
            phrases.addFixed(action.label);
        for (const DocumentDefinition &document : table.documents)
            phrases.addFixed(document.title);
    }
    for (const DashboardCard &card : definition.dashboardCards)
        phrases.addFixed(card.label);
    for (const DashboardList &list : definition.dashboardLists) {
        phrases.addFixed(list.title);
        phrases.addFixed(list.emptyText);
    }
    for (const ReportDefinition &report : definition.reports) {
        phrases.addFixed(report.title);
        phrases.addFixed(report.description);
    }
}

void addBuiltTexts(const AppDefinition &definition, RecordDatabase &data, PhraseSet &phrases)
{
    for (const TableDefinition &table : definition.tables) {
        for (const RecordPtr &record : data.table(table.key).all()) {
            for (const ComputedValue &computed : table.computedValues)
                phrases.addBuilt(computed.compute(*record, data));
            for (const RecordSection &section : table.sections)
                phrases.addTable(section.build(*record, data));
            if (table.statusChip) {
                if (const auto chip = table.statusChip(*record, data))
                    phrases.addBuilt(Value(chip->label));
                // The chip of every status a user can give the record.
                if (const FieldDefinition *status = table.field(QStringLiteral("status"))) {
                    for (const QString &choice : status->choices) {
                        Record changed = *record;
                        changed.values.set(status->key, Value(choice));
                        if (const auto chip = table.statusChip(changed, data))
                            phrases.addBuilt(Value(chip->label));
                    }
                }
            }
        }
    }
    for (const ReportDefinition &report : definition.reports)
        phrases.addTable(report.build(data));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const AppDefinition &definition = installmentAppDefinition();

    // A fixed day keeps the list the same on every run.
    const QDate day(2025, 7, 15);
    Clock::setFixedDate(day);
    RecordDatabase data;
    loadSampleData(data);
    // One account paid in full and one paid a little more, by payments that
    // name no agent, so the texts of a settled account, of a part-paid
    // installment and of a missing agent show up too.
    const std::vector<RecordPtr> accounts = data.records(QStringLiteral("accounts"));
    const double extraAmounts[] = {1.0e9, 1000};
    for (size_t index = 0; index < std::min(accounts.size(), std::size(extraAmounts)); ++index) {
        ValueMap values;
        values.set(QStringLiteral("account"), Value(accounts[index]->id));
        values.set(QStringLiteral("amount"), Value(extraAmounts[index]));
        values.set(QStringLiteral("date"), Value(day.toString(Qt::ISODate)));
        data.put(Record(QStringLiteral("payments"), data.newId(), values));
    }

    QSet<QString> recordData;
    for (const QString &key : data.tableKeys()) {
        for (const RecordPtr &record : data.table(key).all()) {
            for (const auto &[field, value] : record->values)
                collectTexts(value, recordData);
        }
    }

    PhraseSet phrases(std::move(recordData));
    addDefinitionTexts(definition, phrases);
    // Days before, during and long after the schedules: every status, age
    // bucket and label the rules can give.
    for (const int offset : {-400, -30, 0, 10, 25, 45, 75, 100, 200, 400, 800}) {
        Clock::setFixedDate(day.addDays(offset));
        addBuiltTexts(definition, data, phrases);
    }

    ValueList list;
    for (const QString &phrase : phrases.phrases())
        list.push_back(Value(phrase));
    const QByteArray json = writeJson(Value(list));
    std::fwrite(json.constData(), 1, size_t(json.size()), stdout);
    std::fputc('\n', stdout);
    return 0;
}
