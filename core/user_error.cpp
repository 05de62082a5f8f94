// Filling and translating the texts of failures meant for the user.
#include "core/user_error.h"

#include "core/text.h"
#include "core/translations.h"

namespace kestrum {

UserText::UserText(QString phrase, ValueMap values)
    : m_text(std::move(phrase)), m_values(std::move(values))
{
}

UserText UserText::verbatim(QString text)
{
    UserText made(std::move(text));
    made.m_kind = Kind::verbatim;
    return made;
}

UserText UserText::labelInSentence(QString label)
{
    UserText made(std::move(label));
    made.m_kind = Kind::labelInSentence;
    return made;
}

// The separator goes into m_text and the pieces into m_texts under empty names, so filled() can
// render each piece in the wanted language before joining them. No pieces give an empty text.
UserText UserText::joined(std::vector<UserText> pieces, QString separator)
{
    UserText made(std::move(separator));
    made.m_kind = Kind::joined;
    for (UserText &piece : pieces)
        made.m_texts.emplace_back(QString(), std::move(piece));
    return made;
}

UserText UserText::of(const std::exception &error)
{
    // The cast looks at the thrown object's real type, so a subclass of UserError caught as a
    // plain std::exception still yields its translatable text.
    if (const auto *user = dynamic_cast<const UserError *>(&error))
        return user->text();
    return verbatim(QString::fromUtf8(error.what()));
}

UserText &UserText::with(const QString &name, UserText argument)
{
    // Nothing is looked up here: if a name is given twice, filled() sets both in turn and the
    // later text wins.
    m_texts.emplace_back(name, std::move(argument));
    return *this;
}

QString UserText::english() const
{
    return filled(false);
}

QString UserText::translated() const
{
    return filled(true);
}

bool UserText::operator==(const UserText &other) const
{
    // Arguments are compared in the order they were added, so the same texts given through with()
    // in another order make unequal texts.
    return m_kind == other.m_kind && m_text == other.m_text && m_values == other.m_values
        && m_texts == other.m_texts;
}

// Renders the text by its kind, calling itself for nested texts with the same flag, so a phrase
// and its text arguments come out in one language.
QString UserText::filled(bool translate) const
{
    switch (m_kind) {
    case Kind::verbatim:
        return m_text;
    case Kind::labelInSentence:
        return translate ? kestrum::labelInSentence(m_text) : lowerCased(m_text);
    case Kind::joined: {
        QStringList pieces;
        for (const auto &[unnamed, piece] : m_texts)
            pieces.append(piece.filled(translate));
        return pieces.join(m_text);
    }
    case Kind::phrase:
        break;
    }
    // The texts go first: a placeholder left inside a record's name,
    // filled last, stays as the user wrote it.
    ValueMap values;
    for (const auto &[name, argument] : m_texts)
        values.set(name, Value(argument.filled(translate)));
    // A plain value replaces a text argument of the same name.
    for (const auto &[name, value] : m_values)
        values.set(name, value);
    return translate ? kestrum::tr(m_text, values) : fillPlaceholders(m_text, values);
}

// The base class is initialised before m_text, so english() reads the text before it is moved
// away. what() therefore stays English whatever language is current.
UserError::UserError(UserText text)
    : std::runtime_error(text.english().toStdString()), m_text(std::move(text))
{
}

UserError::UserError(QString phrase, ValueMap values)
    : UserError(UserText(std::move(phrase), std::move(values)))
{
}

QString userMessage(const std::exception &error)
{
    return UserText::of(error).translated();
}

} // namespace kestrum
