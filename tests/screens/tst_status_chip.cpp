// Every status the accounts list can show fits its chip on one line in
// every language at the default size: the chip is narrow, and a label on two
// lines makes its row look broken.
#include "core/definition/app_definition.h"
#include "core/translations.h"
#include "domain/account_status.h"
#include "domain/installment_definition.h"
#include "screens/app_fonts.h"
#include "screens/status_chip.h"
#include "support/temp_store.h"
#include "support/translations_access.h"

#include <QApplication>
#include <QTest>

using namespace kestrum;

class TestStatusChip : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void cleanup() { TranslationsAccess::reset(); }

    void everyStatusFitsOnOneLine_data()
    {
        QTest::addColumn<QString>("code");
        for (const Language &language : Language::all())
            QTest::newRow(qPrintable(language.code)) << language.code;
    }

    void everyStatusFitsOnOneLine()
    {
        QFETCH(QString, code);
        QApplication::setFont(applicationFont(code));
        awaitTask(Translations::load(code));
        QCOMPARE(Translations::instance().currentLanguage(), code);

        // The labels of the accounts' status rule: the stored statuses
        // other than "Active", and the states of an active account, with
        // the widest day counts a shop meets.
        QStringList labels{QStringLiteral("On time"), QStringLiteral("Fully paid")};
        for (const qint64 days : {1, 45, 999, 1999})
            labels << daysLateLabel(days);
        for (const FieldDefinition &field : installmentAppDefinition().table(QStringLiteral("accounts")).fields) {
            if (field.key == QLatin1String("status")) {
                for (const QString &choice : field.choices) {
                    if (choice != QLatin1String("Active"))
                        labels << choice;
                }
            }
        }
        QStringList wrapped;
        for (const QString &label : std::as_const(labels)) {
            const StatusChip chip(label, QColor(0x8A, 0x5A, 0x00));
            QVERIFY(chip.sizeHint().width() <= StatusChip::maximumWidth);
            if (chip.lines().size() != 1)
                wrapped << chip.lines().join(QStringLiteral(" / "));
        }
        QVERIFY2(wrapped.isEmpty(), qPrintable(wrapped.join(QStringLiteral(", "))));
    }
};

QTEST_MAIN(TestStatusChip)
#include "tst_status_chip.moc"
