/*
 * Tests the INI reader behind the program's settings in three ways. values() parses one fixed CRLF
 * text with ZektaIni::fromText and compares what value(key) returns, where a null QString stands
 * for an absent key. timeLimits() writes a file in a temporary directory, points ZektaIni at it
 * with setPathOverride and reads the two timeout settings. missingFile() expects load to throw an
 * error whose message names the path. The override is set and cleared inside each timeLimits row
 * so it does not carry into later rows or tests.
 */
#include "app/ZektaIni.h"

#include <QtTest>

class TstZektaIni : public QObject {
    Q_OBJECT
private slots:
    void values_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("isNull");
        // The text holds a comment line, a key repeated in another case, a value with a trailing
        // blank, one with a leading blank, one with a second '=', an empty value and a name with a
        // leading blank, one for each row below.
        const QString ini = QStringLiteral(
            "[ZEKTA]\r\n; comment\r\nSERVER NAME=ORCL \r\nserver name=SECOND\r\n"
            "DEFAULT COMPANY= 7\r\nURL=a=b\r\nEMPTY=\r\n SPACED=x\r\n");
        QTest::newRow("untrimmed value") << ini << "SERVER NAME" << "ORCL " << false;
        QTest::newRow("case-insensitive, first wins") << ini << "Server Name" << "ORCL " << false;
        QTest::newRow("leading blank kept") << ini << "DEFAULT COMPANY" << " 7" << false;
        QTest::newRow("split at first =") << ini << "URL" << "a=b" << false;
        QTest::newRow("empty value") << ini << "EMPTY" << "" << false;
        // The key is stored with its leading blank, so a lookup of SPACED without it finds
        // nothing.
        QTest::newRow("name untrimmed") << ini << "SPACED" << "" << true;
        QTest::newRow("missing") << ini << "NOPE" << "" << true;
        QTest::newRow("header is no key") << ini << "[ZEKTA]" << "" << true;
    }

    void values()
    {
        QFETCH(QString, text);
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(bool, isNull);
        const QString v = ZektaIni::fromText(text).value(key);
        // Nullness is checked before the text because EMPTY= must give an empty but non-null
        // string, while an absent key gives a null one.
        QCOMPARE(v.isNull(), isNull);
        if (!isNull)
            QCOMPARE(v, value);
    }

    void timeLimits_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("statement");
        QTest::addColumn<int>("office");
        QTest::newRow("defaults") << "ROLE PASSWORD=x\n" << 30 << 60;
        QTest::newRow("set") << "STATEMENT TIMEOUT=5\nOffice Timeout= 90 \n" << 5 << 90;
        QTest::newRow("no limit") << "STATEMENT TIMEOUT=0\nOFFICE TIMEOUT=0\n" << 0 << 0;
        // A negative number or text that is not a number falls back to the same 30 and 60 as a
        // file without the keys, while 0 is kept as given.
        QTest::newRow("no number") << "STATEMENT TIMEOUT=-3\nOFFICE TIMEOUT=um minuto\n" << 30 << 60;
        // A null text skips writing, so the override names a file that does not exist and the
        // settings still return their defaults instead of failing.
        QTest::newRow("no file") << QString() << 30 << 60;
    }

    void timeLimits()
    {
        QFETCH(QString, text);
        QFETCH(int, statement);
        QFETCH(int, office);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("zekta.ini"));
        if (!text.isNull()) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(text.toUtf8());
        }
        ZektaIni::setPathOverride(path);
        QCOMPARE(statementTimeoutSetting(), statement);
        QCOMPARE(officeTimeoutSetting(), office);
        // Clearing the override here keeps the next row and later tests from reading this
        // temporary file.
        ZektaIni::setPathOverride(QString());
    }

    void missingFile()
    {
        try {
            ZektaIni::load(QStringLiteral("/nonexistent/zekta.ini"));
            QFAIL("no error");
        } catch (const std::runtime_error& e) {
            QVERIFY(QString::fromUtf8(e.what()).contains(QStringLiteral("/nonexistent/zekta.ini")));
        }
    }
};

QTEST_APPLESS_MAIN(TstZektaIni)
#include "tst_zektaini.moc"
