// Every statement of the program's catalogue runs on a fresh database of each backend.
#include "TestSupport.h"

#include "app/U_Global_Library.h"
#include "platform/sql/Error.h"
#include "platform/sql/Query.h"
#include "platform/sql/Statement.h"

#include <QtTest>

// Runs every registered statement of the program's catalogue, with its run-time arguments and
// bound parameters, on a fresh demo database logged in as GERENTE.
class TstCatalogue : public QObject {
    Q_OBJECT
private slots:
    void allStatementsRun()
    {
        ScriptedDialogs dialogs;
        TestDatabase db;
        // Opens the shared connection that DBXConnection() then returns.
        openShared(db, QStringLiteral("GERENTE"), QStringLiteral("gerente123"));
        sql::Connection& c = DBXConnection();

        // Run-time words of the statements that take them.
        const QMap<QString, QStringList> args = {
            {QStringLiteral("Rotinas.NextSequenceValue"), {QStringLiteral("ZEKTA.SQ_MODELO_DOCUMENTO")}},
            {QStringLiteral("U_Global_Library.SetRole"), {QString::fromLatin1(TestDatabase::RolePassword)}},
            {QStringLiteral("U_ConexaoEmpresa.Q_SetRole"), {QString::fromLatin1(TestDatabase::RolePassword)}},
            {QStringLiteral("U_GrupoDocumentoDetalhe.UsuariosForaDoGrupo"), {QStringLiteral("1")}},
        };
        // Values of the kinds the program binds; any other parameter gets 1.
        const QMap<QString, QVariant> binds = {
            {QStringLiteral("ROLE"), QStringLiteral("ZEKTA_ADMIN")},
            {QStringLiteral("Rotinas.AddValueListItem NUMERO:DADOS"), 2.5},
            {QStringLiteral("Rotinas.AddValueListItem DATA:DADOS"), QDateTime(QDate(2026, 3, 5), QTime(14, 30))},
            {QStringLiteral("Rotinas.AddValueListItem CARACTER:DADOS"), QStringLiteral("SP")},
            {QStringLiteral("U_ConexaoEmpresa.Q_ConectaEmpresa:EMPRESA"), QStringLiteral("1")},
        };
        const auto statements = sql::allStatements();
        // A unit the linker dropped registers nothing, so the unit list below checks that each
        // named unit contributed.
        QVERIFY(statements.size() >= 12);
        // A unit of each layer registered its catalogue (a unit the linker dropped would not).
        QSet<QString> units;
        for (const sql::Statement* st : statements)
            units.insert(QLatin1String(st->unit));
        for (const char* unit : {"U_Global_Library", "U_ConexaoEmpresa", "U_Menu", "Rotinas", "C_EntryGrid7",
                                 "U_ImprimeDocumento", "U_ImprimeDocumento_Query", "U_ImprimeDocumento_Merge", "U_GrupoDocumento", "U_GrupoDocumentoDetalhe"})
            QVERIFY2(units.contains(QLatin1String(unit)), unit);
        QSet<QString> names;
        for (const sql::Statement* st : statements) {
            const QString name = QLatin1String(st->unit) + u'.' + QLatin1String(st->name);
            // The key is unit.name; a repeat would make the args and binds lookups ambiguous.
            QVERIFY2(!names.contains(name), qPrintable("duplicate " + name));
            names.insert(name);
            // A statement missing from args gets an empty list, so it must take no arguments.
            QCOMPARE(args.value(name).size(), st->argumentCount());
            sql::Query q(c, *st, args.value(name));
            for (const QString& p : q.parameterNames())
                q.bind(p, binds.value(name + u':' + p.toUpper(), binds.value(p.toUpper(), 1)));
            try {
                q.exec();
            } catch (const sql::Error& e) {
                QFAIL(qPrintable(name + ": " + e.message()));
            }
        }
        // The global library object is released and the pointer cleared at the end of the case.
        delete Global_Library;
        Global_Library = nullptr;
    }
};

QTEST_GUILESS_MAIN(TstCatalogue)
#include "tst_catalogue.moc"
