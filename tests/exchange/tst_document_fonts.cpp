// The document fonts: loaded once from the assets and kept; a failed load
// keeps nothing, documents then print in the default face, and the next
// print tries the assets again. One process, so the order of the tests is
// the order of the loads.
#include "core/paths.h"
#include "exchange/pdf/document_fonts.h"
#include "exchange/print_document.h"
#include "exchange/pdf_reading.h"
#include "support/temp_store.h"

#include <QFontDatabase>
#include <QTemporaryDir>
#include <QtTest>

using namespace kestrum;

namespace {

PrintDocument receipt()
{
    PrintDocument document;
    document.title = QStringLiteral("Payment receipt");
    document.number = QStringLiteral("RCPT-0007");
    document.partyRows = {{QStringLiteral("Received from"), QStringLiteral("Ali Khan")}};
    document.amountRows = {{QStringLiteral("Amount received"), QStringLiteral("Rs 14,000")}};
    document.signatureLabels = {QStringLiteral("Received by")};
    return document;
}

void copyAsset(const QDir &from, const QDir &to, const QString &asset)
{
    QVERIFY(to.mkpath(QFileInfo(to.filePath(asset)).path()));
    QVERIFY(QFile::copy(from.filePath(asset), to.filePath(asset)));
}

void writeAsset(const QDir &to, const QString &asset, const QByteArray &bytes)
{
    QVERIFY(to.mkpath(QFileInfo(to.filePath(asset)).path()));
    QFile file(to.filePath(asset));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

} // namespace

class DocumentFontsTest : public QObject {
    Q_OBJECT

private:
    QDir m_realAssets;
    QByteArray m_realDataDir;
    bool m_systemHasPublicSans = false;

private Q_SLOTS:
    void initTestCase()
    {
        m_realDataDir = qgetenv("KESTRUM_DATA_DIR");
        m_realAssets = QDir(dataDirectory().filePath(QStringLiteral("assets")));
        QVERIFY2(QFile::exists(m_realAssets.filePath(documentRegularFontAsset)),
                 "the document fonts are missing from the data folder");
        m_systemHasPublicSans = QFontDatabase::families().contains(QStringLiteral("Public Sans"));
    }

    void cleanup()
    {
        qputenv("KESTRUM_DATA_DIR", m_realDataDir);
    }

    void missingAssetsLoadNothing()
    {
        QTemporaryDir empty;
        QVERIFY(!awaitTask(loadDocumentFonts(QDir(empty.path()))).has_value());
    }

    void aFaceThatFailsLeavesNoFaceBehind()
    {
        // Fallback and regular are fine, the bold file is no font: the two
        // faces registered first are removed again.
        QTemporaryDir folder;
        const QDir assets(folder.path());
        copyAsset(m_realAssets, assets, documentFallbackFontAsset);
        copyAsset(m_realAssets, assets, documentRegularFontAsset);
        writeAsset(assets, documentBoldFontAsset, QByteArray("not a font at all"));
        QVERIFY(!awaitTask(loadDocumentFonts(assets)).has_value());
        if (!m_systemHasPublicSans)
            QVERIFY(!QFontDatabase::families().contains(QStringLiteral("Public Sans")));
    }

    void documentPrintsInTheDefaultFaceWithoutAssetsThenTriesAgain()
    {
        QTemporaryDir empty;
        qputenv("KESTRUM_DATA_DIR", empty.path().toUtf8());
        const QByteArray withoutFonts = awaitTask(buildDocumentPdf(receipt(), BusinessHeader{}));
        const PdfReading fallback(withoutFonts);
        QVERIFY(fallback.isValid());
        QVERIFY(fallback.pageText(0).contains(QStringLiteral("Your business name")));
        QVERIFY(fallback.pageText(0).contains(QStringLiteral("Page 1 of 1")));
        QVERIFY(!withoutFonts.contains("PublicSans"));

        // The assets are back: the next document loads them.
        qputenv("KESTRUM_DATA_DIR", m_realDataDir);
        const QByteArray withFonts = awaitTask(buildDocumentPdf(receipt(), BusinessHeader{}));
        QVERIFY(withFonts.contains("/PublicSans-Regular"));
        QVERIFY(withFonts.contains("/PublicSans-Bold"));
        QVERIFY(PdfReading(withFonts).pageText(0).contains(QStringLiteral("Amount received")));
    }

    void cyrillicIsPrintedInTheMatchingSans_data()
    {
        QTest::addColumn<bool>("bold");
        QTest::newRow("regular") << false;
        QTest::newRow("bold") << true;
    }

    void cyrillicIsPrintedInTheMatchingSans()
    {
        // Public Sans has no Cyrillic: a Russian name is drawn in Noto Sans,
        // never in a CJK face's Cyrillic letters.
        QFETCH(bool, bold);
        PrintDocument document = receipt();
        const QString name = QStringLiteral("\u0418\u0432\u0430\u043D \u041F\u0435\u0442\u0440\u043E\u0432");
        if (bold)
            document.amountRows.push_back({QStringLiteral("Paid by"), name});
        else
            document.partyRows.push_back({QStringLiteral("Paid by"), name});
        const QByteArray pdf = awaitTask(buildDocumentPdf(document, BusinessHeader{}));
        QVERIFY(pdf.contains(bold ? "/NotoSans-Bold" : "/NotoSans-Regular"));
        QVERIFY(!pdf.contains("CJK"));
        QVERIFY(PdfReading(pdf).pageText(0).contains(name));
    }

    void loadedSetIsKeptForTheProcess()
    {
        const std::optional<DocumentFontSet> fonts = awaitTask(loadDocumentFonts());
        QVERIFY(fonts.has_value());
        QCOMPARE(fonts->regular, QStringLiteral("Public Sans"));
        QCOMPARE(fonts->bold, QStringLiteral("Public Sans"));
        QCOMPARE(fonts->fallback, (QStringList{QStringLiteral("Noto Naskh Arabic"), QStringLiteral("Noto Sans")}));

        // Once made, the set stays even when the assets go away, and every
        // caller gets the same one.
        QTemporaryDir empty;
        for (int round = 0; round < 3; ++round) {
            const std::optional<DocumentFontSet> again = awaitTask(loadDocumentFonts(QDir(empty.path())));
            QVERIFY(again.has_value());
            QCOMPARE(again->regular, fonts->regular);
            QCOMPARE(again->fallback, fonts->fallback);
        }
    }
};

QTEST_MAIN(DocumentFontsTest)
#include "tst_document_fonts.moc"
