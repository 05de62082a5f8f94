#include "exchange/import/import_text.h"

#include <QStringDecoder>

namespace kestrum {

namespace {

// Windows-1252 differs from Latin-1 only in 0x80 to 0x9F. The five bytes it
// leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) keep their Latin-1 meaning.
constexpr char16_t windows1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

QString decodeWindows1252(const char *data, qsizetype size)
{
    QString text(size, Qt::Uninitialized);
    char16_t *out = reinterpret_cast<char16_t *>(text.data());
    for (qsizetype i = 0; i < size; ++i) {
        const unsigned char byte = static_cast<unsigned char>(data[i]);
        out[i] = (byte >= 0x80 && byte <= 0x9F) ? windows1252High[byte - 0x80] : char16_t(byte);
    }
    return text;
}

} // namespace

QString decodeImportText(const QByteArray &bytes)
{
    const qsizetype size = bytes.size();
    const auto *raw = reinterpret_cast<const unsigned char *>(bytes.constData());

    if (size >= 2 && raw[0] == 0xFF && raw[1] == 0xFE) {
        // UTF-16 little-endian: whole pairs only; a last odd byte is dropped.
        // Code units are taken as they are, unpaired surrogates included.
        const qsizetype units = (size - 2) / 2;
        QString text(units, Qt::Uninitialized);
        char16_t *out = reinterpret_cast<char16_t *>(text.data());
        for (qsizetype i = 0; i < units; ++i)
            out[i] = char16_t(raw[2 + 2 * i] | (raw[3 + 2 * i] << 8));
        return text;
    }

    const qsizetype skip = (size >= 3 && raw[0] == 0xEF && raw[1] == 0xBB && raw[2] == 0xBF) ? 3 : 0;
    const QByteArrayView rest(bytes.constData() + skip, size - skip);
    // The mark was taken off above; a second one belongs to the text. Without
    // state, a sequence cut off at the end counts as an error too.
    QStringDecoder utf8(QStringConverter::Utf8,
                        QStringConverter::Flag::ConvertInitialBom | QStringConverter::Flag::Stateless);
    QString text = utf8.decode(rest);
    if (!utf8.hasError())
        return text;
    return decodeWindows1252(rest.data(), rest.size());
}

} // namespace kestrum
