// Runs the workbook parts' XML pass outside the reader, for the pass's own
// tests and for scripts/fuzz-xml-pass.py.
//
//   xml_pass_driver parts
//       Reads parts from standard input, each a 4-byte little-endian length
//       and the bytes, and writes one line per part: "accept", "refuse" or
//       "declarations". Each part arrives in pieces of a size that changes
//       from part to part, down to one byte.
//   xml_pass_driver time <construct> <bytes> <runs>
//       Builds a part holding one construct of about that many bytes and
//       prints the fewest seconds one pass over it took in that many runs.
//   xml_pass_driver file <part> <runs>
//       The same for a part read from a file.
#include "exchange/import/import_error.h"
#include "exchange/xlsx/xml_stream.h"
#include "support/piece_source.h"

#include <QByteArray>
#include <QFile>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iostream>

using namespace kestrum;

namespace {

// Takes every text, as the shared-strings and sheet readers do.
class CountingHandler : public XmlHandler {
public:
    CountingHandler() { wantsText = true; }
    void startElement(const XmlStartTag &tag) override
    {
        QByteArray scratch;
        for (qsizetype i = 0; i < tag.attributeCount(); ++i)
            bytes += tag.attributeValue(i, scratch).size();
    }
    void endElement(int) override {}
    void text(QByteArrayView piece) override { bytes += piece.size(); }
    qint64 bytes = 0;
};

const char *outcomeOf(const QByteArray &part, qsizetype piece)
{
    PieceSource source(part, piece);
    CountingHandler handler;
    try {
        scanXml(source, handler);
    } catch (const MalformedXml &) {
        return "refuse";
    } catch (const ImportError &) {
        return "declarations";
    }
    return "accept";
}

int parts()
{
    static const qsizetype pieces[] = {1 << 20, 1, 2, 3, 7, 64, 4096};
    for (qint64 index = 0;; ++index) {
        unsigned char length[4];
        if (!std::cin.read(reinterpret_cast<char *>(length), 4))
            return 0;
        const qsizetype size = qsizetype(length[0]) | (qsizetype(length[1]) << 8) | (qsizetype(length[2]) << 16)
            | (qsizetype(length[3]) << 24);
        QByteArray part(size, Qt::Uninitialized);
        if (!std::cin.read(part.data(), size))
            return 2;
        std::cout << outcomeOf(part, pieces[index % 7]) << '\n';
        std::cout.flush();
    }
}

// One construct of n bytes in a small sound part.
QByteArray partWith(const QByteArray &construct, qsizetype n)
{
    const auto run = [n](char c) { return QByteArray(n, c); };
    if (construct == "comment")
        return "<a/><!--" + run(' ') + "-->";
    if (construct == "instruction")
        return "<a/><?pi " + run(' ') + "?>";
    if (construct == "instruction-target")
        return "<a/><?" + run('p') + "?>";
    if (construct == "cdata")
        return "<a><![CDATA[" + run('x') + "]]></a>";
    if (construct == "text")
        return "<a>" + run('x') + "</a>";
    if (construct == "reference")
        return "<a>&#" + run('0') + "65;</a>";
    if (construct == "attribute-value")
        return "<a b=\"" + run('x') + "\"/>";
    if (construct == "attribute-name")
        return "<a " + run('b') + "=\"1\"/>";
    if (construct == "element-name")
        return "<" + run('a') + "></" + run('a') + ">";
    if (construct == "tag-space")
        return "<a" + run(' ') + "b=\"1\"" + run('\n') + "></a" + run(' ') + ">";
    if (construct == "declaration")
        return "<?xml" + run(' ') + "version=\"1." + run('0') + "\"" + run('\t') + "?><a/>";
    if (construct == "space")
        return run(' ') + "<a/>" + run('\n');
    return QByteArray();
}

int time(const QByteArray &part, int runs)
{
    if (part.isEmpty())
        return 2;
    // The thread's own processor time, not the wall clock: on a machine
    // busy with other work (tests run side by side) a wall clock counts
    // the waits for a processor too, which would blur the growth compared.
    const auto processorSeconds = [] {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
    };
    double fewest = 1e9;
    for (int run = 0; run < runs; ++run) {
        const double start = processorSeconds();
        if (std::strcmp(outcomeOf(part, 256 * 1024), "accept") != 0)
            return 3;
        fewest = std::min(fewest, processorSeconds() - start);
    }
    std::printf("%.6f\n", fewest);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    std::ios::sync_with_stdio(false);
    if (argc == 2 && std::strcmp(argv[1], "parts") == 0)
        return parts();
    if (argc == 5 && std::strcmp(argv[1], "time") == 0)
        return time(partWith(argv[2], QByteArray(argv[3]).toLongLong()), std::max(1, atoi(argv[4])));
    if (argc == 4 && std::strcmp(argv[1], "file") == 0) {
        QFile file(QString::fromLocal8Bit(argv[2]));
        return file.open(QIODevice::ReadOnly) ? time(file.readAll(), std::max(1, atoi(argv[3]))) : 2;
    }
    return 2;
}
