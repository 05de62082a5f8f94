// The bytes of an XML part handed out at most a piece at a time, as an
// archive entry arrives from its inflater, for the XML pass's tests.
#pragma once

#include "exchange/xlsx/xml_stream.h"

#include <QByteArray>

#include <algorithm>
#include <cstring>

namespace kestrum {

class PieceSource : public XmlByteSource {
public:
    PieceSource(const QByteArray &bytes, qsizetype piece) : m_bytes(bytes), m_piece(piece) {}
    qsizetype read(char *into, qsizetype room) override
    {
        const qsizetype got = std::min({room, m_piece, m_bytes.size() - m_at});
        std::memcpy(into, m_bytes.constData() + m_at, size_t(got));
        m_at += got;
        return got;
    }

private:
    const QByteArray &m_bytes;
    qsizetype m_piece;
    qsizetype m_at = 0;
};

} // namespace kestrum
