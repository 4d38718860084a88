/*
 * Sets up a QScintilla editor for SQL and ties its text to one field of a data source. The
 * constructor styles the lexer, prepares a small completion word list and turns typing into an
 * edit on the data set. DataChange loads the field's value whenever the source reports a change,
 * and UpdateRecord writes the text back on the source's updateRecord signal and on focus loss. The
 * loading flag keeps text set by DataChange from counting as typing.
 */
#include "SqlEditor.h"

#include "Dialogs.h"
#include "platform/dataset/DataSet.h"
#include "platform/dataset/DataSource.h"

#include <Qsci/qsciapis.h>
#include <Qsci/qscilexersql.h>

#include <QFocusEvent>
#include <QKeyEvent>

namespace ui {

SqlEditor::SqlEditor(QWidget* parent) : QsciScintilla(parent)
{
    const QFont fixed(QStringLiteral("Courier New"), 10);
    auto* lexer = new QsciLexerSQL(this);
    lexer->setDefaultFont(fixed);
    lexer->setFont(fixed);
    const QColor navy(0, 0, 128);
    QFont italic = fixed;
    italic.setItalic(true);
    QFont bold = fixed;
    bold.setBold(true);
    for (int style : {QsciLexerSQL::Comment, QsciLexerSQL::CommentLine, QsciLexerSQL::CommentDoc,
                      QsciLexerSQL::CommentLineHash}) {
        lexer->setColor(navy, style);
        lexer->setFont(italic, style);
    }
    lexer->setColor(QColor(255, 0, 255), QsciLexerSQL::Number);
    lexer->setFont(bold, QsciLexerSQL::Number);
    lexer->setColor(navy, QsciLexerSQL::Keyword);
    lexer->setFont(bold, QsciLexerSQL::Keyword);
    // The word list is a child of the lexer, and m_apis is only a guarded pointer to it, used by
    // the destructor.
    auto* apis = new QsciAPIs(lexer);
    apis->add(QStringLiteral("SELECT"));
    apis->add(QStringLiteral("WHERE"));
    apis->prepare();
    m_apis = apis;
    setLexer(lexer);
    setUtf8(true);
    setFont(fixed);
    setTabWidth(4);
    setIndentationsUseTabs(false);
    setWrapMode(QsciScintilla::WrapNone);
    setMarginType(0, QsciScintilla::NumberMargin);
    setMarginLineNumbers(0, true);
    setMarginWidth(0, QStringLiteral("00000"));
    setSelectionBackgroundColor(navy);
    setSelectionForegroundColor(Qt::white);
    setAutoCompletionSource(QsciScintilla::AcsAll);
    setAutoCompletionThreshold(2);
    setAutoCompletionCaseSensitivity(false);
    // Runs for text set by code too, so the loading flag set in DataChange has to be checked
    // first.
    connect(this, &QsciScintilla::textChanged, this, [this] {
        if (m_data.loading)
            return;
        // The link hears of the typing even when there is no row to edit.
        m_data.typed();
        // Typing starts the edit, as in the other data-aware controls.
        data::DataSet* ds = m_data.dataSet();
        if (!ds || ds->isEmpty())
            return;
        // An edit that fails is shown on the window and kept inside this slot instead of escaping
        // into the signal's caller.
        try {
            m_data.source->edit();
        } catch (const std::exception& e) {
            showException(window(), QString::fromUtf8(e.what()));
        }
    });
}

SqlEditor::~SqlEditor()
{
    // The word list is prepared in a thread that reads the lexer: it ends while the lexer is
    // still whole (the lexer's children would otherwise go after the lexer itself).
    if (QsciLexer* l = lexer())
        l->setAPIs(nullptr);
    // m_apis is a QPointer, so if the word list is already gone this deletes nothing.
    delete m_apis;
}

void SqlEditor::setDataSource(data::DataSource* source)
{
    // The old source's signals are cut first, so it no longer calls into this editor.
    for (const auto& c : m_links)
        disconnect(c);
    m_links.clear();
    m_data.source = source;
    if (source) {
        m_links << connect(source, &data::DataSource::dataChanged, this, &SqlEditor::DataChange)
                << connect(source, &data::DataSource::updateRecord, this, &SqlEditor::UpdateRecord);
    }
    // The link starts afresh, so the DataChange that follows loads the new source's value.
    m_data.forget();
    DataChange();
}

void SqlEditor::setDataField(const QString& field)
{
    m_data.field = field;
    m_data.forget();
    DataChange();
}

void SqlEditor::DataChange()
{
    // With no data set the editor is read-only, so nothing can be typed that could not be written.
    setReadOnly(!m_data.dataSet());
    // What the user is typing stays until the field or the row changes.
    const std::optional<QVariant> value = m_data.next();
    if (!value)
        return;
    const QString shown = value->toString();
    // Same text is not set again, which would move the cursor and the scroll for nothing.
    if (shown != text()) {
        m_data.loading = true;
        setText(shown);
        // Another row's text starts at its beginning, not at the last row's scroll.
        setCursorPosition(0, 0);
        // With no wrapping, long lines scroll sideways; this puts that scroll back at the left
        // edge.
        SendScintilla(SCI_SETXOFFSET, 0);
        m_data.loading = false;
    }
}

void SqlEditor::UpdateRecord()
{
    // An empty editor stores a null value, not an empty string; after a write the field's value is
    // read back into the editor.
    if (m_data.write(text().isEmpty() ? QVariant() : QVariant(text())))
        DataChange();
}

void SqlEditor::keyPressEvent(QKeyEvent* event)
{
    // Closing the list before the base handler sees the key lets Enter insert a line break instead
    // of taking the highlighted word.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && isListActive())
        cancelList();
    QsciScintilla::keyPressEvent(event);
}

void SqlEditor::focusInEvent(QFocusEvent* event)
{
    QsciScintilla::focusInEvent(event);
    if (OnEnter)
        OnEnter();
}

void SqlEditor::focusOutEvent(QFocusEvent* event)
{
    QsciScintilla::focusOutEvent(event);
    // Losing the focus to a popup (such as the completion list) or to another window writes
    // nothing, since the user has not left the editor.
    if (event->reason() == Qt::PopupFocusReason || event->reason() == Qt::ActiveWindowFocusReason)
        return;
    try {
        UpdateRecord();
    } catch (const data::AbortError&) {
    } catch (const std::exception& e) {
        showException(window(), QString::fromUtf8(e.what()));
    }
    if (OnExit)
        OnExit();
}

} // namespace ui
