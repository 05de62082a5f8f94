// The failures a user reads and the text they carry: an English phrase with
// its arguments, kept in English until the one place that shows it
// translates it (userMessage).
#pragma once

#include "core/value.h"

#include <QString>

#include <exception>
#include <stdexcept>
#include <utility>
#include <vector>

namespace kestrum {

// A text for the user, still in English: a phrase with "{name}" placeholders
// and what fills them. An argument is a plain value (a record's name, a
// number, a file name), shown as it is, or a text of its own (a field's
// label, a further phrase), translated together with this one.
class UserText {
public:
    UserText() = default;
    // A phrase of the program; the phrase tool lists the literal given here.
    explicit UserText(QString phrase, ValueMap values = {});

    // Words that are no phrase of the program (a system's or a server's own
    // message): shown as they are in every language.
    static UserText verbatim(QString text);
    // A table's label inside a sentence, as labelInSentence words it.
    static UserText labelInSentence(QString label);
    // Texts shown one after another with the separator between them.
    static UserText joined(std::vector<UserText> pieces, QString separator);
    // The text of a failure: a UserError's own, any other failure's words.
    static UserText of(const std::exception &error);

    // Fills the placeholder {name} with a text translated with this one.
    UserText &with(const QString &name, UserText argument);

    // Filled in English: for logs, and for what() of the error.
    QString english() const;
    // Translated into the current language and filled: what the user reads.
    QString translated() const;

    bool operator==(const UserText &other) const;

private:
    enum class Kind { phrase, verbatim, labelInSentence, joined };
    QString filled(bool translate) const;

    Kind m_kind = Kind::phrase;
    // The phrase, the verbatim words, the label, or the separator.
    QString m_text;
    ValueMap m_values;
    // The arguments that are texts, by placeholder name; for joined texts,
    // the pieces, without names.
    std::vector<std::pair<QString, UserText>> m_texts;
};

// The base of every failure meant for the user. Each subsystem has its own
// kind (StoreError, FileError, SyncError, ImportError) so that a caller can
// tell them apart; all of them are shown through userMessage.
class UserError : public std::runtime_error {
public:
    explicit UserError(UserText text);
    explicit UserError(QString phrase, ValueMap values = {});

    const UserText &text() const { return m_text; }
    // The message in English, filled.
    QString message() const { return m_text.english(); }

private:
    UserText m_text;
};

// What the user reads for a failure: a UserError's text, translated now;
// any other failure's own words.
QString userMessage(const std::exception &error);

} // namespace kestrum
