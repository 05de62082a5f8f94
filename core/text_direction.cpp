/*
 * Classifies a text's characters by their Unicode bidirectional class, stopping at the first one
 * that settles the direction.
 */
#include "core/text_direction.h"

namespace kestrum {

namespace {

// Calls visit(direction) for each character of the text, pairs of
// surrogates as one, until it returns true.
template <typename Visit>
void forEachDirection(QStringView text, Visit &&visit)
{
    for (qsizetype at = 0; at < text.size(); ++at) {
        char32_t c = text[at].unicode();
        if (QChar::isHighSurrogate(c) && at + 1 < text.size() && text[at + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text[at], text[at + 1]);
            // Skips the low half of the pair; an unpaired surrogate is visited as it stands.
            ++at;
        }
        if (visit(QChar::direction(c)))
            return;
    }
}

bool isRightToLeftLetter(QChar::Direction direction)
{
    return direction == QChar::DirR || direction == QChar::DirAL;
}

} // namespace

Qt::LayoutDirection ownDirection(QStringView text)
{
    Qt::LayoutDirection found = Qt::LeftToRight;
    // Counts the isolates still open; a strong letter decides only while this is zero.
    int isolates = 0;
    forEachDirection(text, [&](QChar::Direction direction) {
        switch (direction) {
        case QChar::DirLRI:
        case QChar::DirRLI:
        case QChar::DirFSI:
            ++isolates;
            return false;
        case QChar::DirPDI:
            // A PDI that closes nothing is ignored: a count of -1 would return to 0 at the next
            // isolate's start, and letters inside it would then decide.
            if (isolates > 0)
                --isolates;
            return false;
        case QChar::DirL:
            if (isolates > 0)
                return false;
            found = Qt::LeftToRight;
            return true;
        default:
            if (isolates > 0 || !isRightToLeftLetter(direction))
                return false;
            found = Qt::RightToLeft;
            return true;
        }
    });
    return found;
}

bool holdsRightToLeftLetter(QStringView text)
{
    bool found = false;
    // The assignment is also the stop signal, so a match ends the walk and is never overwritten by
    // a later character.
    forEachDirection(text, [&found](QChar::Direction direction) { return found = isRightToLeftLetter(direction); });
    return found;
}

Qt::LayoutDirection tableCellDirection(QStringView text, Qt::LayoutDirection interfaceDirection)
{
    // For "Rs 500 باقی" this gives right to left, where ownDirection would stop at the "R".
    if (interfaceDirection == Qt::RightToLeft)
        return holdsRightToLeftLetter(text) ? Qt::RightToLeft : Qt::LeftToRight;
    return ownDirection(text);
}

} // namespace kestrum
