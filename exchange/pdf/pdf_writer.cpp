/*
 * Paints laid-out pages through a QPdfWriter into a memory buffer, finishing the painter and
 * writer before the buffer closes.
 */
#include "exchange/pdf/pdf_writer.h"

#include <QBuffer>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>

namespace kestrum::pdf {

QByteArray writePdf(const LaidOutDocument &document)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        writer.setTitle(document.title);
        // No margins here: the pages' coordinates start at the sheet's corner and already include
        // theirs.
        writer.setPageLayout(QPageLayout(QPageSize(document.pageSize, QPageSize::Point),
                                         QPageLayout::Portrait, QMarginsF()));
        QPainter painter;
        if (!painter.begin(&writer))
            throw PdfWriteError("The PDF document could not be started.");
        // The painter works in device units of the writer's resolution;
        // the pages are in points.
        const double scale = writer.logicalDpiX() / 72.0;
        // The writer begins on its first page, so newPage runs only between pages; at 1200 dpi,
        // scale is about 16.67.
        paintPages(painter, document, scale, QPointF(), [&writer] { writer.newPage(); });
        painter.end();
    }
    buffer.close();
    return bytes;
}

} // namespace kestrum::pdf
