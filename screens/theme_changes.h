// Word that another theme is in force. Most of the screen takes its colours
// from the palette and the style sheet and follows by itself; what writes a
// colour down when it is made (icons drawn into pixmaps, style sheets with
// the colours in them, pages that stay open over the shell) listens here and
// draws itself again.
#pragma once

#include <QObject>

namespace kestrum {

class ThemeChanges : public QObject {
    Q_OBJECT
public:
    static ThemeChanges &instance();

    // Calls the function whenever another theme has come into force, for as
    // long as the receiver lives.
    template <typename Function>
    static QMetaObject::Connection follow(const QObject *receiver, Function function)
    {
        return QObject::connect(&instance(), &ThemeChanges::changed, receiver, std::move(function));
    }

Q_SIGNALS:
    // The palette, the style sheet and AppTheme::current() are the new
    // theme's already.
    void changed();

private:
    ThemeChanges() = default;
};

} // namespace kestrum
