#include "screens/card.h"

namespace kestrum {

Card::Card(QWidget *parent) : QFrame(parent)
{
    // Drawn by the theme's style sheet (kestrum--Card).
    setAttribute(Qt::WA_StyledBackground);
}

} // namespace kestrum
