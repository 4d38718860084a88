/*
 * Checks the check digits of CPF and CNPJ numbers and gives a data-aware edit a key filter and a
 * check when focus leaves it. Tbrevanto holds the options and the two static validators. TzkDBEdit
 * owns one as a Qt child and filters each key after the base class does. On DoExit it warns and
 * reselects the text when the chosen number fails, then the base exit handling runs.
 */
#include "zkDBEdit.h"

#include "platform/ui/Dialogs.h"

#include <QLocale>

namespace {

// The digits of the text, or false when it holds a character outside digits and the allowed.
bool collectDigits(const QString& text, const QString& allowed, QList<int>* digits)
{
    // Each character is either a digit, appended in order, or must appear in allowed; for example
    // "12.3" with "." allowed gives [1, 2, 3].
    for (const QChar c : text) {
        if (c >= u'0' && c <= u'9')
            digits->append(c.unicode() - u'0');
        else if (!allowed.contains(c))
            return false;
    }
    return true;
}

} // namespace

Tbrevanto::Tbrevanto(QObject* owner) : QObject(owner) {}

bool Tbrevanto::ValidCNPJ(const QString& text)
{
    QList<int> d;
    if (!collectDigits(text, QStringLiteral(" -./"), &d))
        return false;
    // A text that is empty or holds only separators counts as valid, so a blank field passes.
    if (d.isEmpty())
        return true;
    if (d.size() != 14)
        return false;
    // Each check digit is a weighted sum modulo 11, and the final % 10 turns a remainder of 10
    // into 0. The second sum also weighs the first check digit, d[12].
    static const int first[] = {6, 7, 8, 9, 2, 3, 4, 5, 6, 7, 8, 9};
    static const int second[] = {5, 6, 7, 8, 9, 2, 3, 4, 5, 6, 7, 8, 9};
    int s1 = 0;
    for (int i = 0; i < 12; ++i)
        s1 += d[i] * first[i];
    int s2 = 0;
    for (int i = 0; i < 13; ++i)
        s2 += d[i] * second[i];
    return d[12] == s1 % 11 % 10 && d[13] == s2 % 11 % 10;
}

bool Tbrevanto::ValidCPF(const QString& text)
{
    QList<int> d;
    if (!collectDigits(text, QStringLiteral(" -."), &d))
        return false;
    if (d.isEmpty())
        return true;
    if (d.size() != 11)
        return false;
    int s1 = 0;
    // Worked example: 123.456.789-09 gives s1 = 285, and 285 % 11 = 10, so check1 = 0. Then s2 =
    // 240 + 9·0, and 240 % 11 = 9, so the text is valid.
    for (int i = 1; i <= 9; ++i)
        s1 += i * d[i - 1];
    const int check1 = s1 % 11 % 10;
    int s2 = 0;
    for (int i = 1; i <= 8; ++i)
        s2 += i * d[i];
    s2 += 9 * check1;
    return d[9] == check1 && d[10] == s2 % 11 % 10;
}

TzkDBEdit::TzkDBEdit(QWidget* parent) : ui::DBEdit(parent), m_options(new Tbrevanto(this))
{
    m_options->Types = TTipo::Normal;
}

void TzkDBEdit::setBrevantoOptions(const Tbrevanto* value)
{
    m_options->Types = value->Types;
    m_options->Number = value->Number;
}

void TzkDBEdit::KeyPress(QChar& key)
{
    ui::DBEdit::KeyPress(key);
    // The base filter runs first and may already have cleared the key. Only Number mode restricts
    // further, and it lets codes 8 and 13 (backspace and return) through.
    if (!m_options->Number || key.isNull())
        return;
    const ushort c = key.unicode();
    if (!(c == 8 || c == 13 || c == u',' || c == u'.' || (c >= u'0' && c <= u'9'))) {
        key = QChar();
        return;
    }
    if (c == u',' || c == u'.') {
        const QString separator = QLocale().decimalPoint();
        // Either separator key becomes the locale's decimal point. It is dropped when the text
        // already holds one, so at most one can be typed.
        key = separator.isEmpty() ? QChar(u',') : separator[0];
        if (text().contains(key))
            key = QChar();
    }
}

void TzkDBEdit::DoExit()
{
    // On failure the warning shows, the text is selected and focus is asked back, but the base
    // DoExit still runs afterwards.
    if (m_options->Types == TTipo::Cnpj && m_options->Validate && !Tbrevanto::ValidCNPJ(text())) {
        ui::showWarning(window(), QStringLiteral("O CNPJ Informado é Inválido !"));
        selectAll();
        setFocus();
    }
    if (m_options->Types == TTipo::Cpf && m_options->Validate && !Tbrevanto::ValidCPF(text())) {
        ui::showWarning(window(), QStringLiteral("O CPF Informado é Inválido !"));
        selectAll();
        setFocus();
    }
    ui::DBEdit::DoExit();
}
