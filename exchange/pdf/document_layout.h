// The one fixed layout of every printed document on A4: the page header
// with the business and the document's title, the body of field rows,
// tables, the summary box and the signature lines, and the page footer.
#pragma once

#include "core/definition/print_document.h"
#include "exchange/pdf/block.h"
#include "exchange/pdf/page_flow.h"

#include <QColor>

#include <vector>

namespace kestrum {

namespace documentColours {
inline const QColor accent{0x0B, 0x6E, 0x99};
inline const QColor muted{0x66, 0x70, 0x85};
inline const QColor rule{0xD0, 0xD8, 0xE2};
inline const QColor white{0xFF, 0xFF, 0xFF};
} // namespace documentColours

// A4 portrait in points and the page margins.
inline constexpr double documentPageWidth = 595.28;
inline constexpr double documentPageHeight = 841.89;
inline const pdf::Edges documentMargins{36, 36, 36, 30};

// Names under which the layout marks its blocks on the laid-out pages.
namespace documentMarks {
inline const QString header = QStringLiteral("header");
inline const QString footer = QStringLiteral("footer");
inline const QString fieldRow = QStringLiteral("field-row");
inline const QString table = QStringLiteral("table");
inline const QString summaryBox = QStringLiteral("summary-box");
inline const QString signatureRow = QStringLiteral("signature-row");
inline const QString signatureBox = QStringLiteral("signature-box");
} // namespace documentMarks

pdf::BlockPtr documentHeader(const PrintDocument &document, const BusinessHeader &business);
pdf::BlockPtr documentFooter(const BusinessHeader &business, int pageNumber, int pageCount);
std::vector<pdf::BlockPtr> documentBody(const PrintDocument &document);
pdf::BlockPtr documentFieldRow(const QString &label, const QString &value);
pdf::BlockPtr documentTableBlock(const DocumentTable &table);

// The page, margins, header, footer and body of a document as one section
// for the page flow.
pdf::MultiPageSection documentSection(const PrintDocument &document, const BusinessHeader &business);

} // namespace kestrum
