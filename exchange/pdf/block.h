// The building blocks of a printed page: each block measures itself for a
// width, remembers that layout and then draws itself at a given place.
// Lengths are points; heights are never constrained, pages are filled by
// the page flow (page_flow.h).
#pragma once

#include "exchange/pdf/laid_out_document.h"
#include "exchange/pdf/text_style.h"

#include <QHash>
#include <QImage>
#include <QTextLayout>
#include <QSizeF>

#include <memory>

namespace kestrum::pdf {

// The width a block may take: at least min, at most max.
struct WidthConstraint {
    double min = 0;
    double max = 0;

    static WidthConstraint tight(double width) { return {width, width}; }
    static WidthConstraint loose(double width) { return {0, width}; }
};

struct Edges {
    double left = 0;
    double top = 0;
    double right = 0;
    double bottom = 0;

    static Edges all(double value) { return {value, value, value, value}; }
    static Edges symmetric(double horizontal, double vertical)
    {
        return {horizontal, vertical, horizontal, vertical};
    }
    double horizontal() const { return left + right; }
    double vertical() const { return top + bottom; }
};

struct BorderSide {
    double width = 0;
    QColor colour;
};

struct Borders {
    BorderSide left;
    BorderSide top;
    BorderSide right;
    BorderSide bottom;

    static Borders all(BorderSide side) { return {side, side, side, side}; }
    Edges widths() const { return {left.width, top.width, right.width, bottom.width}; }
};

// What every layout shares: the text theme and the device that text is
// measured on (72 dots per inch, so one unit is one point).
class LayoutContext {
public:
    explicit LayoutContext(TextTheme theme);

    const TextTheme &theme() const { return m_theme; }
    // The direction of the interface the document was made in: table cells,
    // which hold texts in its language, are laid out in it.
    Qt::LayoutDirection interfaceDirection() const { return m_interfaceDirection; }
    void setInterfaceDirection(Qt::LayoutDirection direction) { m_interfaceDirection = direction; }
    QFont font(const TextStyle &style) const { return m_theme.font(style); }
    QPaintDevice *measuringDevice() { return &m_device; }

    // A text laid out on lines broken only at its own line breaks, with
    // its widest line and its height; empty until the first block that
    // shows the text in the style lays it out. Shaping a text is most of a
    // layout's work, and a long table shows the same names, days and
    // amounts on every page: each is shaped once per document and style.
    struct UnbrokenLines {
        std::shared_ptr<QTextLayout> layout;
        double widest = 0;
        double height = 0;
    };
    UnbrokenLines &unbrokenLines(const QString &text, const TextStyle &style, Qt::LayoutDirection direction);

private:
    struct TextKey {
        QString text;
        double size = 0;
        bool bold = false;
        Qt::LayoutDirection direction = Qt::LeftToRight;
        bool operator==(const TextKey &) const = default;
        friend size_t qHash(const TextKey &key, size_t seed)
        {
            return qHashMulti(seed, key.text, key.size, key.bold, int(key.direction));
        }
    };

    TextTheme m_theme;
    Qt::LayoutDirection m_interfaceDirection = Qt::LeftToRight;
    QImage m_device;
    QHash<TextKey, UnbrokenLines> m_unbroken;
};

class RowSplittable;

class Block {
public:
    virtual ~Block() = default;

    // The width the block would take with no limit: every text on one line.
    virtual double naturalWidth(LayoutContext &context) = 0;
    // Lays the block out within the constraint and returns its size; the
    // layout is kept for paint.
    virtual QSizeF layout(LayoutContext &context, WidthConstraint constraint) = 0;
    // Draws the last layout with its top-left corner at topLeft.
    void paint(LaidOutPage &page, QPointF topLeft) const;

    QSizeF size() const { return m_size; }

    // Blocks that the page flow may split between rows return themselves.
    virtual const RowSplittable *splittable() const { return nullptr; }

    // A block with a mark name records its rectangle on every page it is
    // drawn on.
    QString markName;

protected:
    virtual void paintContent(LaidOutPage &page, QPointF topLeft) const = 0;
    QSizeF m_size;
};

using BlockPtr = std::shared_ptr<Block>;

// A block that the page flow may split between rows: a first part of
// leading rows (a caption and the header), then rows, each whole on one
// page, with the repeated rows drawn again at the top of every
// continuation.
class RowSplittable {
public:
    virtual ~RowSplittable() = default;
    virtual double leadHeight() const = 0;
    virtual double repeatHeight() const = 0;
    virtual int rowCount() const = 0;
    virtual double rowHeight(int row) const = 0;
    // Draws rows [firstRow, endRow), preceded by the lead on the first
    // part and by the repeated rows on the others; returns the height.
    virtual double paintRows(LaidOutPage &page, QPointF topLeft, bool firstPart, int firstRow,
                             int endRow) const = 0;
};

// Convenience: a shared block of type T.
template <typename T, typename... Args>
std::shared_ptr<T> make(Args &&...args)
{
    return std::make_shared<T>(std::forward<Args>(args)...);
}

} // namespace kestrum::pdf
