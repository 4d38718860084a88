// The data module registers its connection as the program's shared one, and only its own.
#include "app/U_Global_Library.h"
#include "platform/sql/SharedConnection.h"

#include <QtTest>

#include <memory>
#include <stdexcept>

class TstSharedConnection : public QObject {
    Q_OBJECT

    static QString missingMessage()
    {
        try {
            DBXConnection();
        } catch (const std::runtime_error& e) {
            return QString::fromUtf8(e.what());
        }
        return QStringLiteral("(no error)");
    }

private slots:
    void dataModuleRegistersItsConnection()
    {
        sql::setSharedConnection(nullptr);
        QCOMPARE(missingMessage(), QStringLiteral("O módulo de dados não foi criado."));

        auto first = std::make_unique<TGlobal_Library>();
        QCOMPARE(sql::sharedConnection(), first->DBXConnection);
        QCOMPARE(&DBXConnection(), first->DBXConnection);

        // A later data module takes over; the earlier one going leaves it registered.
        auto second = std::make_unique<TGlobal_Library>();
        QCOMPARE(sql::sharedConnection(), second->DBXConnection);
        first.reset();
        QCOMPARE(&DBXConnection(), second->DBXConnection);

        second.reset();
        QCOMPARE(sql::sharedConnection(), nullptr);
        QCOMPARE(missingMessage(), QStringLiteral("O módulo de dados não foi criado."));
    }
};

QTEST_GUILESS_MAIN(TstSharedConnection)
#include "tst_shared_connection.moc"
