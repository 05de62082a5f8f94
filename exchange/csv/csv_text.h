// A CSV text written in place at the end of a QString: an export of a
// large table writes hundreds of thousands of short pieces, and each
// QString::append checks sharing and room on its own.
#pragma once

#include <QString>

#include <algorithm>
#include <cstring>

namespace kestrum {

// Writes after the string's text while it lives; the string holds exactly
// what was written once it is gone. Nothing else may touch the string
// meanwhile.
class CsvText {
public:
    // The string is first resized when something is written: a null string
    // written nothing stays null.
    explicit CsvText(QString &out) : m_out(out) {}
    ~CsvText()
    {
        if (m_begin)
            m_out.resize(written());
    }
    CsvText(const CsvText &) = delete;
    CsvText &operator=(const CsvText &) = delete;

    // Room for at least that many more characters.
    void reserve(qsizetype more)
    {
        if (m_end - m_at < more)
            grow(more);
    }
    void put(char16_t c)
    {
        reserve(1);
        *m_at++ = c;
    }
    void put(QLatin1StringView text)
    {
        reserve(text.size());
        for (const char c : text)
            *m_at++ = char16_t(uchar(c));
    }
    void put(QStringView text)
    {
        reserve(text.size());
        std::memcpy(m_at, text.utf16(), size_t(text.size()) * sizeof(char16_t));
        m_at += text.size();
    }

private:
    qsizetype written() const { return qsizetype(m_at - m_begin); }

    // While it is written, the string's size is its whole capacity, so that
    // characters go straight into it; resizing neither fills nor moves them.
    void grow(qsizetype more)
    {
        const qsizetype kept = m_begin ? written() : m_out.size();
        m_out.resize(kept);
        if (m_out.capacity() - kept < more)
            m_out.reserve(std::max(kept + more, 2 * kept));
        m_out.resize(std::max(m_out.capacity(), kept + more));
        m_begin = reinterpret_cast<char16_t *>(m_out.data());
        m_at = m_begin + kept;
        m_end = m_begin + m_out.size();
    }

    QString &m_out;
    char16_t *m_begin = nullptr;
    char16_t *m_at = nullptr;
    char16_t *m_end = nullptr;
};

} // namespace kestrum
