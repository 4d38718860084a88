/*
 * Runs a code lookup. TzkPesquisa is a button that opens a search window over TBrevanto's
 * statement, writes the picked code into the Return control and fills the Description label.
 * TBrevanto also hooks the Return control, so leaving it looks up the typed code and F3 clicks the
 * button. Colon parameters are parsed when the SQL is assigned, filled by the owner's OnParam
 * before each lookup, and written into the text by ReplaceParams. FromTyping, PickedValue and
 * PickedData carry a picked row from Search to findPicked, which resets them.
 */
#include "zkPesquisa.h"

#include "C_PesquisaGlobal5.h"
#include "platform/dataset/DataSet.h"
#include "platform/dataset/DataSource.h"
#include "platform/sql/Connection.h"
#include "platform/sql/Error.h"
#include "platform/sql/Query.h"
#include "platform/sql/ReadStatement.h"
#include "platform/sql/SqlText.h"
#include "platform/ui/ControlEvents.h"
#include "platform/ui/DBEdit.h"
#include "platform/ui/Dialogs.h"
#include "zkDBEdit.h"

#include <QDateTime>
#include <QHash>

#include <cmath>
#include <stdexcept>

namespace {

// A number rounded to the nearest whole number, ties to even.
QString wholeNumber(double value)
{
    return QString::number(qint64(std::nearbyint(value)));
}

// Days since 30 December 1899, with the time as a fraction.
double dayNumber(const QDateTime& value)
{
    static const QDate base(1899, 12, 30);
    // For example, 1900-01-01 12:00 is 2 days after the base plus half a day, so 2.5.
    return double(base.daysTo(value.date())) + value.time().msecsSinceStartOfDay() / 86400000.0;
}

} // namespace

TBrevanto::TBrevanto(TzkPesquisa* owner) : QObject(owner), m_owner(owner) {}

void TBrevanto::setActive(bool value)
{
    if (value == m_active)
        return;
    m_active = value;
    if (!m_active)
        return;
    // Reset clears m_active when the scope ends, also when the query throws, so Active reads true
    // only while the statement runs.
    struct Reset {
        bool& active;
        ~Reset() { active = false; }
    } reset{m_active};
    // The raw SQLText runs here, without ReplaceParams and without a read-only guard.
    sql::Query q(connection(), SQLText());
    q.exec();
    ui::showNotice(m_owner ? m_owner->window() : nullptr, QStringLiteral("SQL Executado com Sucesso !"));
}

void TBrevanto::setReturn(QLineEdit* value)
{
    if (value == m_return)
        return;
    m_return = value;
    if (!value)
        return;
    ui::ControlEvents& events = ui::ControlEvents::of(value);
    // The control's previous handlers are kept, so ReturnExit and ReturnKeyDown can chain to them.
    m_savedExit = events.OnExit;
    m_savedKeyDown = events.OnKeyDown;
    // The lambdas hold a QPointer, so once this TBrevanto is destroyed the hooked control's events
    // do nothing instead of calling a dead object.
    QPointer<TBrevanto> self(this);
    events.OnExit = [self](QObject* sender) {
        if (self)
            self->ReturnExit(sender);
    };
    events.OnKeyDown = [self](QObject* sender, int& key, Qt::KeyboardModifiers shift) {
        if (self)
            self->ReturnKeyDown(sender, key, shift);
    };
}

void TBrevanto::setSQL(const QStringList& lines)
{
    m_sql = lines;
    // Parameters are rebuilt from scratch. Values bound to the old list are lost.
    m_params.clear();
    ParseParams(SQLText());
    m_active = false;
}

void TBrevanto::Assign(const QObject* source)
{
    const auto* other = qobject_cast<const TBrevanto*>(source);
    // A null source reports its class as "nil" in the message.
    if (!other)
        throw std::invalid_argument(QStringLiteral("Não é possível atribuir %1 a TBrevanto.")
                                        .arg(source ? QLatin1String(source->metaObject()->className())
                                                    : QLatin1String("nil"))
                                        .toStdString());
    setSQL(other->m_sql);
    m_connection = other->m_connection;
    m_default = other->m_default;
    m_packetRecords = other->m_packetRecords;
    m_description = other->m_description;
    m_operator = other->m_operator;
}

QString TBrevanto::SQLText() const
{
    QString text;
    // For example, {"select *", "from t"} gives "select *\r\nfrom t\r\n", and an empty list gives
    // an empty string.
    for (const QString& line : m_sql)
        text += line + QStringLiteral("\r\n");
    return text;
}

void TBrevanto::ParseParams(const QString& text)
{
    const qsizetype n = text.size();
    qsizetype end = 0; // just past where the last name ended
    for (qsizetype i = 0; i < n; ++i) {
        // A colon that falls inside the previous name is skipped, because end marks where that
        // name stopped.
        if (text[i] != u':' || i < end)
            continue;
        QString name;
        qsizetype k = i + 1;
        while (k < n - 1) { // the last character never belongs to a name
            const QChar c = text[k];
            // A name ends at a carriage return, blank, ")" or ",". Trace "x=:a,:b\r\n": "a" stops
            // at ",", and "b" stops at "\r".
            if (c == u'\r' || c == u' ' || c == u')' || c == u',')
                break;
            name += c;
            ++k;
        }
        m_params.add(trimmed(name));
        end = k + 1;
    }
}

QString TBrevanto::ReplaceParams(const QString& text) const
{
    // The n-th token of a name takes the n-th parameter of that name; all in one pass, so a
    // value written in is never searched again.
    QHash<QString, int> seen;
    // seen counts the tokens of each upper-cased name, so the second ":ID" takes the second
    // parameter named id.
    const auto valueOf = [&](const QString& name) -> std::optional<sql::TextValue> {
        int n = seen[name.toUpper()]++;
        const data::Param* slot = nullptr;
        for (const data::Param& p : m_params) {
            if (p.name().compare(name, Qt::CaseInsensitive) == 0 && n-- == 0) {
                slot = &p;
                break;
            }
        }
        // A parameter that is missing, unbound, of another type, or a null number or date yields
        // no value.
        if (!slot || !slot->bound())
            return std::nullopt;
        const QVariant& v = slot->value();
        const bool null = v.isNull() || !v.isValid();
        switch (slot->dataType()) {
        case data::FieldType::Integer:
        case data::FieldType::Float:
            if (null)
                return std::nullopt;
            // Numbers are rounded: 3.7 becomes "4" and 2.5 becomes "2".
            return sql::TextValue{sql::TextValue::Number, wholeNumber(v.toDouble())};
        case data::FieldType::DateTime:
            if (null)
                return std::nullopt;
            return sql::TextValue{sql::TextValue::Number, wholeNumber(dayNumber(
                                                              data::convertTo(data::FieldType::DateTime, v).toDateTime()))};
        case data::FieldType::String:
            return sql::TextValue{sql::TextValue::String, null ? QString() : v.toString()};
        default:
            return std::nullopt;
        }
    };
    // Without a connection, the Oracle dialect decides how values are written.
    return sql::writeValues(text, m_connection ? m_connection->dialect() : sql::Dialect::Oracle, valueOf);
}

sql::Connection& TBrevanto::connection() const
{
    if (!m_connection)
        throw sql::Error(QStringLiteral("A pesquisa não tem conexão com o banco de dados."));
    return *m_connection;
}

void TBrevanto::FindDescription()
{
    if (FromTyping)
        findTyped();
    else
        findPicked();
}

void TBrevanto::findTyped()
{
    // The owner fills the parameters before ReplaceParams reads them.
    if (m_owner)
        m_owner->DoParam();
    sql::Connection& c = connection();
    sql::requireReadStatement(SQLText(), QStringLiteral("O comando da pesquisa"));
    const QString base = selectFromStatement(ReplaceParams(SQLText()));
    bool found = false;
    QVariant description;
    c.runReadOnly([&] {
        QString column;
        data::FieldType type = data::FieldType::Unknown;
        {
            // Only the column list.
            sql::Query probe(c, base + QStringLiteral("WHERE ") + c.backend().noRowsCondition());
            probe.exec();
            const QSqlRecord record = probe.record();
            // Result counts from 1. Out of range, the message shows the zero-based index, for
            // example -1 when Result is 0.
            if (m_result < 1 || m_result > record.count())
                throw sql::Error(QStringLiteral("Índice de lista fora dos limites (%1).").arg(m_result - 1));
            column = record.fieldName(m_result - 1);
            type = data::fieldTypeOf(probe.columnTypes().value(m_result - 1));
        }
        // A column whose type the server does not tell is compared with the text too.
        QVariant bind;
        // Columns of other known types, such as dates, bind a null, so they match no row.
        if (type == data::FieldType::String || type == data::FieldType::Integer || type == data::FieldType::Float
            || type == data::FieldType::Unknown)
            bind = m_return ? m_return->text() : QString();
        QString name = column;
        // Embedded quotes are doubled: a column my"col becomes "my""col".
        name.replace(u'"', QLatin1String("\"\""));
        sql::Query q(c, base + QStringLiteral("WHERE \"") + name + QStringLiteral("\" = :campo "));
        q.bind(QStringLiteral("campo"), bind);
        q.exec();
        // Only the first matching row supplies the description, taken from column ResultDesc - 1.
        found = q.next();
        if (found)
            description = q.value(m_resultDesc - 1);
    });
    if (!found) {
        // OnNotFound can supply the message. When it is empty or unset, MsgNotFound is used, and
        // the message's first line also goes into the description.
        QString message = OnNotFound ? OnNotFound(m_return ? m_return->text() : QString()) : QString();
        if (message.isEmpty())
            message = m_msgNotFound;
        ui::showError(m_return ? m_return->window() : nullptr, message);
        if (m_description)
            m_description->setText(message.section(u'\n', 0, 0).trimmed());
        if (m_return)
            m_return->setFocus();
        return;
    }
    if (m_description)
        m_description->setText(data::displayText(description));
}

void TBrevanto::findPicked()
{
    // Finally runs on every exit, even if open or findNearest throws. It returns to typing mode
    // and closes the picked data once.
    struct Finally {
        TBrevanto* b;
        ~Finally()
        {
            b->FromTyping = true;
            data::DataSet* picked = b->PickedData;
            b->PickedData = nullptr;
            if (picked)
                picked->close();
        }
    } finally{this};
    if (!PickedData)
        return;
    PickedData->open();
    // The row is found in the code column, Result - 1, by the picked value.
    PickedData->findNearest(m_result - 1, PickedValue);
    if (m_description)
        m_description->setText(data::displayText(PickedData->value(m_resultDesc - 1)));
}

void TBrevanto::ReturnExit(QObject* sender)
{
    // An empty field skips both the lookup and the saved exit handler. A throwing lookup also
    // skips the saved handler.
    if (!m_return || m_return->text().isEmpty())
        return;
    FindDescription();
    if (m_savedExit)
        m_savedExit(sender);
}

void TBrevanto::ReturnKeyDown(QObject* sender, int& key, Qt::KeyboardModifiers shift)
{
    // The saved handler runs first and can change key through the reference, for example to clear
    // F3 before the button is clicked.
    if (m_savedKeyDown)
        m_savedKeyDown(sender, key, shift);
    if (key == Qt::Key_F3 && m_owner)
        m_owner->Click();
}

TzkPesquisa::TzkPesquisa(QWidget* owner) : QToolButton(owner), m_options(new TBrevanto(this))
{
    setAutoRaise(true); // flat
    // The button takes no focus, so clicking it leaves focus in the code field.
    setFocusPolicy(Qt::NoFocus);
    // Connected first, so that the button's other click receivers run after the search.
    connect(this, &QAbstractButton::clicked, this, &TzkPesquisa::Search);
}

TzkPesquisa::~TzkPesquisa()
{
    // Deleting the Qt child here removes it from this object's children, so the QObject destructor
    // does not delete it again.
    delete m_options;
    m_options = nullptr;
}

void TzkPesquisa::DoParam()
{
    if (OnParam)
        OnParam(this);
}

void TzkPesquisa::Click()
{
    // click() emits clicked, which reaches Search first through the constructor's connection.
    click();
}

void TzkPesquisa::Search()
{
    try {
        TBrevanto& b = *m_options;
        DoParam();
        // Each click opens a new window parented to this button, sized to Width with its own
        // height.
        auto* w = new TF_PesquisaGlobal5(this);
        m_windows << w;
        w->resize(b.Width(), w->height());
        w->setConnection(b.SQLConnection());
        // Operator is passed one-based: Iniciado becomes 1 and Contendo becomes 3.
        const QVariant value = w->Open(b.ReplaceParams(b.SQLText()), b.Result(), b.Default(),
                                       int(b.Operator()) + 1, true, b.PacketRecords(), QString());
        if (value.isNull())
            return; // cancelled
        b.PickedData = w->cdsPesquisa;
        QLineEdit* ret = b.Return();
        if (!ret)
            throw sql::Error(QStringLiteral("A pesquisa não tem controle de retorno."));
        const QMetaObject* kind = ret->metaObject();
        // Only a control whose class is exactly DBEdit or TzkDBEdit writes through its dataset.
        // Any other subclass of QLineEdit just gets the text.
        if (kind == &ui::DBEdit::staticMetaObject || kind == &TzkDBEdit::staticMetaObject) {
            auto* edit = static_cast<ui::DBEdit*>(ret);
            data::DataSource* source = edit->dataSource();
            if (!source || !source->dataSet())
                throw sql::Error(QStringLiteral("O controle %1 não está ligado a um conjunto de dados.")
                                     .arg(edit->objectName()));
            // The dataset is put in edit state before the field is set.
            source->edit();
            source->dataSet()->setValue(edit->dataField(), value);
        } else {
            ret->setText(data::displayText(value));
        }
        b.PickedValue = value;
        // FromTyping set to false sends FindDescription to findPicked, which sets it back to true.
        b.FromTyping = false;
        b.FindDescription();
        ret->setFocus();
    } catch (const data::AbortError&) {
    } catch (const std::exception& e) {
        ui::showException(window(), QString::fromUtf8(e.what()));
    }
}
