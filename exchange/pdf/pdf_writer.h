// Turns laid-out pages into the bytes of one PDF file, with the document's
// title in its information and its TrueType faces embedded.
#pragma once

#include "exchange/pdf/laid_out_document.h"

#include <QByteArray>
#include <QPainter>

#include <algorithm>
#include <cstdint>
#include <stdexcept>

namespace kestrum::pdf {

class PdfWriteError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Throws PdfWriteError when the PDF cannot be started.
QByteArray writePdf(const LaidOutDocument &document);

// Paints the pages from index begin up to end (all of them by default),
// copies times over, onto a device that is already open in the painter,
// starting a new page between pages. Each page is scaled by scale from
// points to the painter's units and moved by offset (in those units).
template <typename NewPage>
void paintPages(QPainter &painter, const LaidOutDocument &document, double scale, QPointF offset,
                NewPage newPage, size_t begin = 0, size_t end = SIZE_MAX, int copies = 1)
{
    end = std::min(end, document.pages.size());
    bool firstSheet = true;
    for (int copy = 0; copy < copies; ++copy) {
        for (size_t index = begin; index < end; ++index) {
            if (!firstSheet)
                newPage();
            firstSheet = false;
            painter.save();
            painter.translate(offset);
            painter.scale(scale, scale);
            paintPage(painter, document.pages[index]);
            painter.restore();
        }
    }
}

} // namespace kestrum::pdf
