// The plan file of a run in pieces: what is written is read back the same, and a damaged or
// tampered file is refused with the reason.
#include "production/ProductionPlan.h"

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using production::Plan;
using production::PlanError;

namespace {

// Builds a field with only its name and type set; every other member keeps its default.
data::Field field(const QString& name, data::FieldType type)
{
    data::Field f;
    f.name = name;
    f.type = type;
    return f;
}

// Values chosen to stress the file: a repeated parameter key, an integer of 2^40, quotes, a
// newline and accented letters in text, bytes that include zero, nulls, and an untyped column
// holding a double, a string and a date-time.
Plan sample(const QString& output)
{
    Plan p;
    p.database = QStringLiteral("postgresql://servidor/empresa");
    p.company = QStringLiteral("1");
    p.user = QStringLiteral("GERENTE");
    p.modelId = 7;
    p.modelDescription = QStringLiteral("Carta de Cobrança");
    p.checksum = QStringLiteral("abc");
    p.format = QStringLiteral("pdf");
    p.output = output;
    // The key UF appears twice, so reading back an equal params requires both entries to be kept.
    p.params = {{QStringLiteral("UF"), QStringLiteral("SP")}, {QStringLiteral("UF"), QStringLiteral("RJ")}};
    p.batches.push_back({QStringLiteral("CLIENTE"),
                         {field(QStringLiteral("ID"), data::FieldType::Integer),
                          field(QStringLiteral("NOME"), data::FieldType::String),
                          field(QStringLiteral("VALOR"), data::FieldType::Float),
                          field(QStringLiteral("DATA"), data::FieldType::DateTime),
                          field(QStringLiteral("FOTO"), data::FieldType::Blob),
                          field(QStringLiteral("LIVRE"), data::FieldType::Unknown)}});
    const QDateTime when(QDate(2026, 3, 9), QTime(14, 5, 6, 789));
    p.rows.push_back({0, 1, QStringLiteral("carta 1.pdf"),
                      {qlonglong(1) << 40, QStringLiteral("Ação \"Ltda\"\n<<NOME>>"), 1234.5, when,
                       QByteArray("\x00\xff", 2), 2.0}});
    // 0.1 + 0.2 prints as 0.30000000000000004, so a writer that rounds doubles would fail the
    // string comparison on read.
    p.rows.push_back({0, 2, QStringLiteral("carta 2.pdf"),
                      {QVariant(), QString(), 0.1 + 0.2, QVariant(), QVariant(), QStringLiteral("texto")}});
    p.rows.push_back({0, 3, QStringLiteral("carta 3.pdf"), {3, QStringLiteral("C"), 7.25, when, QByteArray(), when}});
    return p;
}

} // namespace

class TstProductionPlan : public QObject {
    Q_OBJECT

private slots:
    // Values are compared through isNull and toString, so their kinds only need to agree in print;
    // the three checks at the end test the kind kept in the untyped column.
    void writtenIsReadBack()
    {
        QTemporaryDir dir;
        const Plan p = sample(dir.path());
        const QString file = dir.filePath(QStringLiteral("plano.jsonl"));
        p.write(file);
        const Plan q = Plan::read(file);
        QCOMPARE(q.modelDescription, p.modelDescription);
        QCOMPARE(q.params, p.params);
        QCOMPARE(q.output, p.output);
        QCOMPARE(q.batches.size(), size_t(1));
        QCOMPARE(q.batches[0].fields.size(), p.batches[0].fields.size());
        for (int i = 0; i < p.batches[0].fields.size(); ++i)
            QCOMPARE(q.batches[0].fields[i].type, p.batches[0].fields[i].type);
        QCOMPARE(q.rows.size(), p.rows.size());
        for (size_t r = 0; r < p.rows.size(); ++r) {
            QCOMPARE(q.rows[r].number, p.rows[r].number);
            QCOMPARE(q.rows[r].file, p.rows[r].file);
            for (int i = 0; i < p.rows[r].values.size(); ++i) {
                const QVariant a = p.rows[r].values[i], b = q.rows[r].values[i];
                QVERIFY2(a.isNull() == b.isNull() && (a.isNull() || a.toString() == b.toString()),
                         qPrintable(QStringLiteral("linha %1, coluna %2: %3 / %4").arg(r).arg(i).arg(a.toString(), b.toString())));
            }
        }
        // A column of no type keeps each value's kind.
        QCOMPARE(q.rows[0].values[5].typeId(), QMetaType::Double);
        QCOMPARE(q.rows[2].values[5].typeId(), QMetaType::QDateTime);
        QCOMPARE(q.rows[1].values[5].typeId(), QMetaType::QString);
    }

    // For totals from none to 100001 and n from 1 to 64, the n slices must run back to back from 0
    // to total, each at most total / n + 1 long; for total 7 and n 2, the first slice ends where
    // the second starts and neither holds more than 4 rows.
    void slicesCoverEveryRowOnce()
    {
        Plan p;
        for (int total : {0, 1, 7, 60, 100001}) {
            p.rows.resize(size_t(total));
            for (int n : {1, 2, 3, 4, 7, 64}) {
                int next = 0;
                for (int k = 0; k < n; ++k) {
                    const auto [first, last] = p.slice(k, n);
                    QCOMPARE(first, next);
                    QVERIFY(last - first <= total / n + 1);
                    next = last;
                }
                QCOMPARE(next, total);
            }
        }
    }

    // Each row gives the bytes to find in a freshly written plan, what to put in their place, and
    // a word the refusal must contain.
    void damagedIsRefused_data()
    {
        QTest::addColumn<QByteArray>("from");
        QTest::addColumn<QByteArray>("to");
        QTest::addColumn<QString>("reason");
        QTest::newRow("cut short") << QByteArray("\"carta 3.pdf\"") << QByteArray("\"carta 3") << QStringLiteral("incompleta");
        QTest::newRow("row missing") << QByteArray("\"rows\":3") << QByteArray("\"rows\":4") << QStringLiteral("3 linhas de 4");
        QTest::newRow("other version") << QByteArray("\"version\":1") << QByteArray("\"version\":2")
                                       << QStringLiteral("versão 2");
        QTest::newRow("folder up") << QByteArray("\"carta 2.pdf\"") << QByteArray("\"../carta 2.pdf\"")
                                   << QStringLiteral("nome de arquivo inválido");
        QTest::newRow("hidden name") << QByteArray("\"carta 2.pdf\"") << QByteArray("\".carta\"")
                                     << QStringLiteral("nome de arquivo inválido");
        // Dropping the leading slash of output makes the folder a relative one.
        QTest::newRow("relative folder") << QByteArray("\"output\":\"/") << QByteArray("\"output\":\"")
                                         << QStringLiteral("falta a pasta");
        QTest::newRow("not a plan") << QByteArray("zekta-docs produce plan") << QByteArray("outra coisa")
                                    << QStringLiteral("não é de um plano");
    }
    void damagedIsRefused()
    {
        QFETCH(QByteArray, from);
        QFETCH(QByteArray, to);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("plano.jsonl"));
        sample(dir.path()).write(file);
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QByteArray bytes = f.readAll();
        f.close();
        QVERIFY2(bytes.contains(from), bytes.constData());
        bytes.replace(from, to);
        // For the cut short case the file is ended just after the replaced text, so the last
        // record loses its rest and its newline; with N bytes, to at index i and to 8 bytes long,
        // N - i - 8 bytes are chopped.
        if (reason == u"incompleta")
            bytes.chop(bytes.size() - bytes.indexOf(to) - to.size()); // no end of line either
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
        f.close();
        // An exception other than PlanError escapes and fails the test, and reaching QFAIL means
        // the damage went unnoticed.
        try {
            Plan::read(file);
            QFAIL("read a damaged plan");
        } catch (const PlanError& e) {
            QVERIFY2(QString::fromUtf8(e.what()).contains(reason), e.what());
        }
    }
};

// No GUI application is needed, as the slots use only files and values.
QTEST_GUILESS_MAIN(TstProductionPlan)
#include "tst_production_plan.moc"
