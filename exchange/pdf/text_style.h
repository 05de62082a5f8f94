// How one text of a printed page looks, and the faces a whole document draws
// its texts in.
#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <QStringList>

namespace kestrum::pdf {

struct TextStyle {
    double size = 10; // points
    bool bold = false;
    QColor colour = QColor(0, 0, 0);
};

enum class TextAlign { Left, Right, Centre };

// The document's default text style: a regular and a bold family and the
// fallback families tried, in order, for characters the first two lack. An
// empty theme draws in the platform's default face.
struct TextTheme {
    QString regularFamily;
    QString boldFamily;
    QStringList fallbackFamilies;

    QFont font(const TextStyle &style) const;
};

} // namespace kestrum::pdf
