// Reads a built PDF back through QtPdf for the document tests: page count,
// the text of every page and the document information.
#pragma once

#include <QBuffer>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QPdfDocument>
#include <QPdfSelection>
#include <QStringList>

#include <memory>

namespace kestrum {

class PdfReading {
public:
    explicit PdfReading(const QByteArray &bytes) : m_bytes(bytes)
    {
        m_buffer.setData(m_bytes);
        m_buffer.open(QIODevice::ReadOnly);
        m_document.load(&m_buffer);
        QDeadlineTimer deadline(10000);
        while (m_document.status() == QPdfDocument::Status::Loading && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }

    bool isValid() const { return m_document.status() == QPdfDocument::Status::Ready; }
    int pageCount() const { return m_document.pageCount(); }
    QString pageText(int page) const { return m_document.getAllText(page).text(); }
    QStringList pageTexts() const
    {
        QStringList texts;
        for (int page = 0; page < pageCount(); ++page)
            texts << pageText(page);
        return texts;
    }
    QString allText() const { return pageTexts().join(QLatin1Char('\n')); }
    QString title() const { return m_document.metaData(QPdfDocument::MetaDataField::Title).toString(); }

private:
    QByteArray m_bytes;
    QBuffer m_buffer;
    mutable QPdfDocument m_document; // getAllText is not const
};

} // namespace kestrum
