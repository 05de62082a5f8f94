#include "core/value.h"

#include "core/json/json_writer.h"

namespace kestrum {

// Arrays and objects take the form of their compact JSON, so the text form
// lives apart from the rest of the value: the JSON writer builds on the
// value, and the value's own file stays free of the writer.
QString Value::textForm() const
{
    switch (kind()) {
    case Kind::None:
        return QString();
    case Kind::Bool:
        return toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case Kind::Integer:
        return QString::number(toInteger());
    case Kind::Double:
        return shortestDoubleText(toDouble());
    case Kind::Text:
        return text();
    case Kind::Date:
        return toDateTime().date().toString(QStringLiteral("yyyy-MM-dd"));
    case Kind::List:
    case Kind::Map:
        return QString::fromUtf8(writeJson(*this));
    }
    return QString();
}

} // namespace kestrum
