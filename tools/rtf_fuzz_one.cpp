// Feeds files (or standard input) to the RTF reader's fuzz entry point, one at a time,
// so that a fuzzer's findings and random inputs can be replayed by hand:
//   rtf_fuzz_one crash-1234.rtf more.rtf
//   head -c 4096 /dev/urandom | rtf_fuzz_one
// Exits 0 when every input was read without a crash.
#include "RtfFuzz.h"

#include <QFile>
#include <QGuiApplication>
#include <cstdio>

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QGuiApplication app(argc, argv);   // fonts for the layout of what was read
    const auto run = [](const QByteArray &bytes) {
        fuzzRtfReader(reinterpret_cast<const uint8_t *>(bytes.constData()), size_t(bytes.size()));
    };
    if (argc < 2) {
        QFile in;
        if (!in.open(stdin, QIODevice::ReadOnly))
            return 2;
        run(in.readAll());
        return 0;
    }
    for (int i = 1; i < argc; ++i) {
        QFile file(QString::fromLocal8Bit(argv[i]));
        if (!file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "cannot open %s\n", argv[i]);
            return 2;
        }
        run(file.readAll());
        std::printf("%s: ok\n", argv[i]);
    }
    return 0;
}
