#pragma once

#include "platform/sql/SharedConnection.h"
#include "platform/ui/GridStyleSheet.h"

#include <QObject>

// The program's shared components: the one database connection and the grid style sheet.
class TGlobal_Library : public QObject {
    Q_OBJECT
public:
    explicit TGlobal_Library(QObject* parent = nullptr);
    ~TGlobal_Library() override;

    sql::Connection* const DBXConnection;
    const ui::GridStyleSheet Default;

    // Runs each time DBXConnection opens: enables the role, sets the language settings and
    // the company of the connection.
    void DBXConnectionAfterConnect(sql::Connection& connection);
};

extern TGlobal_Library* Global_Library;

// Connection parameter names.
inline const QString DefaultCompanyParam = QStringLiteral("DEFAULT COMPANY");
