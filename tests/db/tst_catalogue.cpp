// Every statement of the program's catalogue runs on a fresh embedded database.
#include "TestSupport.h"

#include "app/U_Global_Library.h"
#include "platform/sql/Error.h"
#include "platform/sql/Query.h"
#include "platform/sql/Statement.h"

#include <QtTest>

class TstCatalogue : public QObject {
    Q_OBJECT
private slots:
    void allStatementsRun()
    {
        ScriptedDialogs dialogs;
        TestDatabase db;
        openShared(db, QStringLiteral("GERENTE"), QStringLiteral("gerente123"));
        sql::Connection& c = DBXConnection();

        // Run-time words of the statements that take them.
        const QMap<QString, QStringList> args = {
            {QStringLiteral("Rotinas.NextSequenceValue"), {QStringLiteral("ZEKTA.SQ_MODELO_DOCUMENTO")}},
            {QStringLiteral("U_Global_Library.SetRole"), {QString::fromLatin1(TestDatabase::RolePassword)}},
            {QStringLiteral("U_ConexaoEmpresa.Q_SetRole"), {QString::fromLatin1(TestDatabase::RolePassword)}},
        };
        const auto statements = sql::allStatements();
        QVERIFY(statements.size() >= 12);
        QSet<QString> names;
        for (const sql::Statement* st : statements) {
            const QString name = QLatin1String(st->unit) + u'.' + QLatin1String(st->name);
            QVERIFY2(!names.contains(name), qPrintable("duplicate " + name));
            names.insert(name);
            QCOMPARE(args.value(name).size(), st->argumentCount());
            sql::Query q(c, *st, args.value(name));
            for (const QString& p : q.parameterNames())
                q.bind(p, p.compare("dados", Qt::CaseInsensitive) == 0 ? QVariant(QStringLiteral("1")) : QVariant(1));
            try {
                q.exec();
            } catch (const sql::Error& e) {
                QFAIL(qPrintable(name + ": " + e.message()));
            }
        }
        delete Global_Library;
        Global_Library = nullptr;
    }
};

QTEST_GUILESS_MAIN(TstCatalogue)
#include "tst_catalogue.moc"
