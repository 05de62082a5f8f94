#include "exchange/xlsx/utf8_repair.h"

#include <algorithm>
#include <cstring>

namespace kestrum {

namespace {

// The length of the character at p when it is well formed; otherwise 0
// with bad set to the length of its maximal ill-formed subpart, or 0 with
// bad 0 when end cuts a sequence that is well formed so far.
int sequenceAt(const unsigned char *p, const unsigned char *end, int &bad)
{
    const unsigned char lead = p[0];
    bad = 0;
    if (lead < 0x80)
        return 1;
    int following = 0;
    unsigned char low = 0x80, high = 0xBF; // the range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        following = 1;
    } else if (lead == 0xE0) {
        following = 2;
        low = 0xA0;
    } else if (lead == 0xED) {
        following = 2;
        high = 0x9F;
    } else if (lead >= 0xE1 && lead <= 0xEF) {
        following = 2;
    } else if (lead == 0xF0) {
        following = 3;
        low = 0x90;
    } else if (lead >= 0xF1 && lead <= 0xF3) {
        following = 3;
    } else if (lead == 0xF4) {
        following = 3;
        high = 0x8F;
    } else {
        bad = 1;
        return 0;
    }
    for (int i = 1; i <= following; ++i) {
        if (p + i >= end)
            return 0;
        if (p[i] < low || p[i] > high) {
            bad = i;
            return 0;
        }
        low = 0x80;
        high = 0xBF;
    }
    return following + 1;
}

} // namespace

const char *Utf8RepairingSource::wellFormedEnd(const char *p, const char *end)
{
    const auto *q = reinterpret_cast<const unsigned char *>(p);
    const auto *stop = reinterpret_cast<const unsigned char *>(end);
    while (q < stop) {
        // ASCII, sixteen bytes at a time.
        while (stop - q >= 16) {
            quint64 a, b;
            std::memcpy(&a, q, 8);
            std::memcpy(&b, q + 8, 8);
            if ((a | b) & 0x8080808080808080ULL)
                break;
            q += 16;
        }
        if (q == stop)
            break;
        if (*q < 0x80) {
            ++q;
            continue;
        }
        int bad = 0;
        const int length = sequenceAt(q, stop, bad);
        if (length == 0)
            break;
        q += length;
    }
    return reinterpret_cast<const char *>(q);
}

qsizetype Utf8RepairingSource::read(char *into, qsizetype room)
{
    for (;;) {
        if (m_pendingAt < m_pending.size()) {
            if (const qsizetype made = readRepairing(into, room))
                return made;
            continue;
        }
        if (m_sourceEnded)
            return 0;
        const qsizetype got = m_source.read(into, room);
        if (got == 0) {
            m_sourceEnded = true;
            return 0;
        }
        // The common case: well formed, checked where it landed.
        const char *sound = wellFormedEnd(into, into + got);
        if (sound == into + got)
            return got;
        m_pending = QByteArray(sound, into + got - sound);
        m_pendingAt = 0;
        if (sound > into)
            return sound - into;
    }
}

bool Utf8RepairingSource::readMoreRaw()
{
    if (m_sourceEnded)
        return false;
    m_pending.remove(0, m_pendingAt);
    m_pendingAt = 0;
    const qsizetype kept = m_pending.size();
    m_pending.resize(kept + 64 * 1024);
    const qsizetype got = m_source.read(m_pending.data() + kept, 64 * 1024);
    m_pending.resize(kept + got);
    if (got == 0)
        m_sourceEnded = true;
    return got > 0;
}

// Hands out the pending bytes, each ill-formed subpart as U+FFFD.
qsizetype Utf8RepairingSource::readRepairing(char *into, qsizetype room)
{
    char *out = into;
    char *const outEnd = into + room;
    while (m_pendingAt < m_pending.size()) {
        const char *p = m_pending.constData() + m_pendingAt;
        const char *end = m_pending.constData() + m_pending.size();
        const char *sound = wellFormedEnd(p, end);
        if (sound > p) {
            qsizetype n = std::min<qsizetype>(sound - p, outEnd - out);
            // Never cut a character.
            while (n > 0 && n < sound - p && (static_cast<unsigned char>(p[n]) & 0xC0) == 0x80)
                --n;
            if (n == 0)
                break;
            std::memcpy(out, p, size_t(n));
            out += n;
            m_pendingAt += n;
            continue;
        }
        int bad = 0;
        sequenceAt(reinterpret_cast<const unsigned char *>(p), reinterpret_cast<const unsigned char *>(end), bad);
        if (bad == 0) {
            // A character cut by what has been read so far.
            if (readMoreRaw())
                continue;
            bad = int(end - p); // cut by the end of the part
        }
        if (outEnd - out < 3)
            break;
        std::memcpy(out, "\xEF\xBF\xBD", 3);
        out += 3;
        m_pendingAt += bad;
    }
    if (m_pendingAt == m_pending.size()) {
        m_pending.clear();
        m_pendingAt = 0;
    }
    return out - into;
}

} // namespace kestrum
