// The languages of the user interface: their codes, native names and
// writing direction.
#pragma once

#include <QString>

#include <vector>

namespace kestrum {

struct Language {
    QString code;
    QString nativeName;
    bool rtl = false;

    static const std::vector<Language> &all();
    // The entry with the code; English when none has it.
    static const Language &byCode(const QString &code);
};

} // namespace kestrum
