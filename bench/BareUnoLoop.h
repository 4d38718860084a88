#pragma once

// The office benchmarks' shared parts: the one-page letter, CPU time meters and the bare UNO loop
// (an office of the benchmark's own, reached without the bridge).

#include <QElapsedTimer>
#include <QString>
#include <QStringList>

// The ten tag columns of the letter.
extern const QStringList Tags;

// CPU time (user + system, seconds) of a process.
double cpuSeconds(qint64 pid);

// The soffice.bin whose command line carries the mark (its pipe name).
qint64 officePid(const QByteArray& mark);

// Wall time and the CPU time of this process and of one office over a stretch of work.
class Meter {
public:
    explicit Meter(qint64 office);
    void restart();
    double wall() const;
    double cpu() const;

private:
    qint64 m_office;
    QElapsedTimer m_wall;
    double m_cpu = 0;
};

// Documents per second of wall time and per second of CPU time (office and program).
struct Rate {
    double wall = 0;
    double cpu = 0;
};

// A one-page letter with a table and the ten tags, as HTML for the office to turn into ODF.
QString letterHtml();

namespace office {
class AutomationRegistry;
}

// The letter (or other HTML) as an ODF template named name.odt in the folder, made by the
// registry's office; answers its path.
QString writeLetterTemplate(const office::AutomationRegistry& registry, const QString& folder,
                            const QString& html = letterHtml(), const QString& name = QStringLiteral("carta_bench"));

// Load and ten replace-alls per copy, then either store as .doc and close, or keep every copy
// open until the end, as a preview or a print does.
Rate bareLoop(const QString& templateUrl, const QString& outDir, int count, bool keepOpen);
