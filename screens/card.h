// A card of the theme: the surface colour, a thin outline-variant border and
// corners of radius 14, without shadow or outer margin.
#pragma once

#include <QFrame>

namespace kestrum {

class Card : public QFrame {
    Q_OBJECT
public:
    explicit Card(QWidget *parent = nullptr);

    // The corner radius the theme draws the card with.
    static constexpr int radius = 14;
};

} // namespace kestrum
