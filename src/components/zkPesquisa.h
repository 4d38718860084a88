#pragma once

#include "platform/dataset/DataSet.h"
#include "platform/sql/Connection.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QStringList>
#include <QToolButton>
#include <QVariant>

#include <functional>

class TF_PesquisaGlobal5;
class TzkPesquisa;


// Search operators, in the order of the search window's operator list.
enum class TOperador { Iniciado, Finalizado, Contendo, Igual, Menor, MenorIgual, Maior, MaiorIgual, Diferente };

// The options of a lookup button.
class TBrevanto : public QObject {
    Q_OBJECT
public:
    explicit TBrevanto(TzkPesquisa* owner);

    // Setting True runs the statement once (parameters not replaced) and tells so; it always
    // falls back to False.
    bool Active() const { return m_active; }
    void setActive(bool value);
    // -1: the search window works in memory; n > 0: on the server.
    int PacketRecords() const { return m_packetRecords; }
    void setPacketRecords(int value) { m_packetRecords = value; }
    sql::Connection* SQLConnection() const { return m_connection; }
    void setSQLConnection(sql::Connection* value) { m_connection = value; }
    const QString& MsgNotFound() const { return m_msgNotFound; }
    void setMsgNotFound(const QString& value) { m_msgNotFound = value; }
    // Says why a typed code is not found, when the window knows better than MsgNotFound (its
    // first line goes into the description); an empty answer leaves MsgNotFound.
    std::function<QString(const QString& typed)> OnNotFound;
    // The control that receives the code; assigning it takes over its exit and key-down
    // handlers (ControlEvents), which the lookup calls in turn.
    QLineEdit* Return() const { return m_return; }
    void setReturn(QLineEdit* value);
    // The lookup statement's lines. Assigning them parses the parameters anew; lines filled
    // through SQLLines() leave the parameters to the caller.
    const QStringList& SQL() const { return m_sql; }
    void setSQL(const QStringList& lines);
    QStringList& SQLLines() { return m_sql; }
    int Result() const { return m_result; } // column of the code, from 1
    void setResult(int value) { m_result = value; }
    int Default() const { return m_default; } // search column preselected, from 1
    void setDefault(int value) { m_default = value; }
    TOperador Operator() const { return m_operator; }
    void setOperator(TOperador value) { m_operator = value; }
    QLabel* Description() const { return m_description; }
    void setDescription(QLabel* value) { m_description = value; }
    int ResultDesc() const { return m_resultDesc; } // column of the description, from 1
    void setResultDesc(int value) { m_resultDesc = value; }
    int Width() const { return m_width; }
    void setWidth(int value) { m_width = value; }
    data::Params& Params() { return m_params; }
    const data::Params& Params() const { return m_params; }

    // True while the next description lookup starts from the text of the Return control.
    bool FromTyping = true;
    QVariant PickedValue;
    QPointer<data::DataSet> PickedData;

    // Copies SQL (parsing it), SQLConnection, Default, PacketRecords, Description and Operator
    // from another TBrevanto; any other source raises.
    void Assign(const QObject* source);

    // The statement's lines, each followed by a carriage return and line feed.
    QString SQLText() const;
    // One parameter per colon name of the text, in order, repeated names again.
    void ParseParams(const QString& text);
    // The text with the valued parameters written in, in one pass over the text: the n-th
    // ":name" token in code (any letter case, whole names) takes the n-th parameter of that
    // name; numbers and dates as whole numbers, strings as quoted literals.
    QString ReplaceParams(const QString& text) const;
    // The description of the typed code (FromTyping) or of the picked row, into Description.
    void FindDescription();
    void ReturnExit(QObject* sender);
    void ReturnKeyDown(QObject* sender, int& key, Qt::KeyboardModifiers shift);

private:
    sql::Connection& connection() const;
    void findTyped();
    void findPicked();

    TzkPesquisa* m_owner;
    bool m_active = false;
    int m_packetRecords = -1;
    QPointer<sql::Connection> m_connection;
    QString m_msgNotFound = QStringLiteral("...Não Encontrado");
    QPointer<QLineEdit> m_return;
    QStringList m_sql;
    int m_result = 0;
    int m_default = 1;
    TOperador m_operator = TOperador::Contendo;
    QPointer<QLabel> m_description;
    int m_resultDesc = 0;
    int m_width = 468;
    data::Params m_params;
    std::function<void(QObject*)> m_savedExit;
    std::function<void(QObject*, int&, Qt::KeyboardModifiers)> m_savedKeyDown;
};

// The lookup button beside a code field: a click (or F3 in the field) opens a search window
// over the statement and puts the picked code into the field; leaving the field looks the
// typed code up. The button's clicked signal reaches other receivers after the search.
class TzkPesquisa : public QToolButton {
    Q_OBJECT
public:
    explicit TzkPesquisa(QWidget* owner = nullptr);
    ~TzkPesquisa() override;

    TBrevanto* BrevantoOptions() const { return m_options; }
    void setBrevantoOptions(const QObject* value) { m_options->Assign(value); }

    // Fired before every lookup so that the owner can fill the parameters.
    std::function<void(QObject* sender)> OnParam;
    virtual void DoParam();

    // The click: the search, then the button's other click receivers.
    void Click();
    // The search windows the clicks opened, the latest last.
    QList<TF_PesquisaGlobal5*> searchWindows() const { return m_windows; }

private:
    void Search();

    TBrevanto* m_options;
    QList<TF_PesquisaGlobal5*> m_windows;
};
