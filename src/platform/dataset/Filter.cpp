/*
 * Parses a filter expression into a tree of shared nodes and tests it against one row of values.
 * tokenize turns the text into tokens that end with an End token. Parser reads them by recursive
 * descent: OR over AND over NOT, then parentheses and comparisons. While parsing it resolves field
 * names to indexes into the field list and converts literals to the compared type.
 * FilterExpression::matches then evaluates the tree against a row indexed like the fields given to
 * parse. filterNumber and filterFieldName write pieces that this tokenizer reads back as one
 * token.
 */
#include "Filter.h"

#include "platform/sql/Error.h"

#include <QDateTime>
#include <QRegularExpression>

namespace data {

namespace {

[[noreturn]] void invalid(const QString& text, const QString& why)
{
    throw sql::Error(QStringLiteral("Expressão de filtro inválida (%1): %2").arg(why, text));
}

struct Token {
    enum Kind { End, Word, Name, String, Number, Op, LParen, RParen } kind = End;
    QString text;
};

bool isWordStart(QChar c)
{
    return c.isLetter() || c == u'_' || c == u'$' || c == u'#';
}

bool isWordChar(QChar c)
{
    return c.isLetterOrNumber() || c == u'_' || c == u'$' || c == u'#';
}

// Quoted parts keep only their inner text. Throws on an unterminated quote, a malformed number or
// any other unexpected character. The list always ends with an End token, which the parser peeks
// at to know the text is used up.
QList<Token> tokenize(const QString& s)
{
    QList<Token> tokens;
    const qsizetype n = s.size();
    qsizetype i = 0;
    // A leading + or - is part of a number only at the start, after an operator, after an opening
    // parenthesis or after a word. So in 'x > -5' the '-5' is one Number token.
    auto signAllowed = [&] {
        if (tokens.isEmpty())
            return true;
        const Token& t = tokens.last();
        return t.kind == Token::Op || t.kind == Token::LParen || t.kind == Token::Word;
    };
    while (i < n) {
        const QChar c = s[i];
        if (c.isSpace()) {
            ++i;
        } else if (c == u'\'' || c == u'"' || c == u'[') {
            // Quote characters close on the same character, and a doubled one inside stands for
            // one: 'it''s' gives it's. A bracket ends at the first ] and has no escape. Single
            // quotes give a String token; double quotes and brackets give a Name.
            const QChar close = c == u'[' ? QChar(u']') : c;
            QString text;
            qsizetype j = i + 1;
            bool closed = false;
            while (j < n) {
                if (s[j] == close) {
                    if (close != u']' && j + 1 < n && s[j + 1] == close) {
                        text += close;
                        j += 2;
                        continue;
                    }
                    closed = true;
                    ++j;
                    break;
                }
                text += s[j++];
            }
            if (!closed)
                invalid(s, QStringLiteral("texto sem fim"));
            tokens.append({c == u'\'' ? Token::String : Token::Name, text});
            i = j;
        } else if (c.isDigit() || (c == u'.' && i + 1 < n && s[i + 1].isDigit())
                   || ((c == u'-' || c == u'+') && i + 1 < n && (s[i + 1].isDigit() || s[i + 1] == u'.')
                       && signAllowed())) {
            // Reads digits with at most one full stop. The sign or leading dot is already at i, so
            // '-1.5' gives the Number '-1.5'.
            qsizetype j = i + 1;
            bool dot = c == u'.';
            while (j < n && (s[j].isDigit() || (s[j] == u'.' && !dot))) {
                dot = dot || s[j] == u'.';
                ++j;
            }
            // '12abc' is refused here rather than split into a number and a field name.
            if (j < n && isWordChar(s[j]))
                invalid(s, QStringLiteral("número mal formado"));
            tokens.append({Token::Number, s.mid(i, j - i)});
            i = j;
        } else if (isWordStart(c)) {
            qsizetype j = i + 1;
            while (j < n && isWordChar(s[j]))
                ++j;
            tokens.append({Token::Word, s.mid(i, j - i)});
            i = j;
        } else if (c == u'(' || c == u')') {
            tokens.append({c == u'(' ? Token::LParen : Token::RParen, QString(c)});
            ++i;
        } else {
            // Two-character operators come first, so '<=' is not read as '<' followed by '='.
            static const char* const ops[] = {"<>", "<=", ">=", "!=", "=", "<", ">"};
            bool found = false;
            for (const char* op : ops) {
                const QLatin1String o(op);
                if (s.mid(i, o.size()) == o) {
                    tokens.append({Token::Op, o});
                    i += o.size();
                    found = true;
                    break;
                }
            }
            if (!found)
                invalid(s, QStringLiteral("caractere inesperado '%1'").arg(c));
        }
    }
    tokens.append({Token::End, QString()});
    return tokens;
}

bool isKeyword(const Token& t, const char* word)
{
    return t.kind == Token::Word && t.text.compare(QLatin1String(word), Qt::CaseInsensitive) == 0;
}

bool isAnyKeyword(const Token& t)
{
    // Used so that these reserved words cannot name a field unless they are quoted or bracketed.
    for (const char* k : {"AND", "OR", "NOT", "LIKE", "IS", "NULL"}) {
        if (isKeyword(t, k))
            return true;
    }
    return false;
}

// LIKE matches against text. Doubles print with up to 15 significant digits (2.5 gives '2.5'), and
// date-times print as 'yyyy-MM-dd HH:mm:ss'. Anything else uses QVariant's own text.
QString likeText(const QVariant& v)
{
    if (v.typeId() == QMetaType::Double)
        return QString::number(v.toDouble(), 'g', 15);
    if (v.typeId() == QMetaType::QDateTime)
        return v.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    return v.toString();
}

// Builds an anchored, case-sensitive regular expression: % becomes .*, _ becomes ., and every
// other character is escaped. So 'A_%' matches 'AB' and 'ABC' but not 'A'. DotMatchesEverything
// lets % and _ match line breaks too.
QRegularExpression likePattern(const QString& pattern)
{
    QString rx;
    for (const QChar c : pattern) {
        if (c == u'%')
            rx += QLatin1String(".*");
        else if (c == u'_')
            rx += u'.';
        else
            rx += QRegularExpression::escape(QString(c));
    }
    return QRegularExpression(QRegularExpression::anchoredPattern(rx),
                              QRegularExpression::DotMatchesEverythingOption);
}

bool isNull(const QVariant& v)
{
    return !v.isValid() || v.isNull();
}

} // namespace

// One node of the parsed tree. And and Or use a and b, and Not uses a alone. Leaf kinds read left,
// and right for Compare, each either a field index into the row or a literal converted at parse
// time. type is the type Compare orders by. negate turns IS NULL into IS NOT NULL and LIKE into
// NOT LIKE.
struct FilterExpression::Node {
    enum Kind { And, Or, Not, Compare, Like, IsNull } kind;
    std::shared_ptr<const Node> a, b;
    struct Operand {
        int field = -1;
        QVariant literal;
    };
    Operand left, right;
    QString op;
    FieldType type = FieldType::Unknown;
    QRegularExpression pattern;
    bool negate = false;

    QVariant value(const Operand& o, const QVector<QVariant>& values) const
    {
        // values.value gives an invalid QVariant when the row is shorter than the field index, and
        // that counts as null.
        return o.field >= 0 ? values.value(o.field) : o.literal;
    }

    bool eval(const QVector<QVariant>& values) const
    {
        switch (kind) {
        case And:
            return a->eval(values) && b->eval(values);
        case Or:
            return a->eval(values) || b->eval(values);
        case Not:
            return !a->eval(values);
        case IsNull:
            // Comparing with negate flips the result only when negate is set.
            return isNull(value(left, values)) != negate;
        case Like: {
            const QVariant v = value(left, values);
            // A null value fails both LIKE and NOT LIKE.
            if (isNull(v))
                return false;
            return pattern.match(likeText(v)).hasMatch() != negate;
        }
        case Compare: {
            const QVariant l = value(left, values);
            const QVariant r = value(right, values);
            // Any comparison with a null is false, <> included, so compareValues' null ordering
            // never decides a filter result.
            if (isNull(l) || isNull(r))
                return false;
            const int c = compareValues(type, l, r);
            if (op == QLatin1String("="))
                return c == 0;
            if (op == QLatin1String("<>") || op == QLatin1String("!="))
                return c != 0;
            if (op == QLatin1String("<"))
                return c < 0;
            if (op == QLatin1String("<="))
                return c <= 0;
            if (op == QLatin1String(">"))
                return c > 0;
            // Only >= is left, because the tokenizer makes no other operator.
            return c >= 0;
        }
        }
        return false;
    }
};

namespace {

using NodePtr = std::shared_ptr<const FilterExpression::Node>;
using Node = FilterExpression::Node;

// m_fields is held by reference, so the field list must outlive the parser.
// FilterExpression::parse uses the parser within one call, which keeps to this rule.
class Parser {
public:
    Parser(const QString& text, const QList<Field>& fields)
        : m_text(text), m_fields(fields), m_tokens(tokenize(text))
    {
    }

    NodePtr parse()
    {
        NodePtr n = orExpr();
        if (peek().kind != Token::End)
            invalid(m_text, QStringLiteral("'%1' inesperado").arg(peek().text));
        return n;
    }

private:
    const Token& peek() const { return m_tokens[m_pos]; }
    // Each caller that can take the End token throws right after it does, so m_pos never moves
    // past the last token.
    Token take() { return m_tokens[m_pos++]; }

    NodePtr binary(Node::Kind kind, NodePtr a, NodePtr b)
    {
        auto n = std::make_shared<Node>();
        n->kind = kind;
        n->a = std::move(a);
        n->b = std::move(b);
        return n;
    }

    // OR binds loosest, so 'a = 1 OR b = 2 AND c = 3' reads as a = 1 OR (b = 2 AND c = 3).
    // Repeated operators build left-leaning trees.
    NodePtr orExpr()
    {
        NodePtr n = andExpr();
        while (isKeyword(peek(), "OR")) {
            take();
            n = binary(Node::Or, n, andExpr());
        }
        return n;
    }

    NodePtr andExpr()
    {
        NodePtr n = factor();
        while (isKeyword(peek(), "AND")) {
            take();
            n = binary(Node::And, n, factor());
        }
        return n;
    }

    NodePtr factor()
    {
        if (isKeyword(peek(), "NOT")) {
            take();
            // NOT takes only the next factor, so 'NOT a = 1 AND b = 2' negates just a = 1.
            return binary(Node::Not, factor(), nullptr);
        }
        if (peek().kind == Token::LParen) {
            take();
            NodePtr n = orExpr();
            if (take().kind != Token::RParen)
                invalid(m_text, QStringLiteral("falta ')'"));
            return n;
        }
        return comparison();
    }

    Node::Operand operand()
    {
        const Token t = take();
        Node::Operand o;
        switch (t.kind) {
        // A bare word that is a keyword is refused. Other words and quoted names resolve to the
        // first field whose name equals them, ignoring case. An unknown field raises sql::Error
        // with its own message rather than the syntax message.
        case Token::Word:
            if (isAnyKeyword(t))
                invalid(m_text, QStringLiteral("'%1' inesperado").arg(t.text));
            [[fallthrough]];
        case Token::Name:
            for (int i = 0; i < m_fields.size(); ++i) {
                if (m_fields[i].name.compare(t.text, Qt::CaseInsensitive) == 0) {
                    o.field = i;
                    return o;
                }
            }
            throw sql::Error(QStringLiteral("Campo '%1' não encontrado.").arg(t.text));
        case Token::String:
            o.literal = t.text;
            return o;
        case Token::Number:
            // Numbers are held as double, and convertLiteral later fits them to the compared type.
            o.literal = t.text.toDouble();
            return o;
        default:
            invalid(m_text, t.kind == Token::End ? QStringLiteral("fim inesperado")
                                                 : QStringLiteral("'%1' inesperado").arg(t.text));
        }
    }

    FieldType typeOf(const Node::Operand& o) const
    {
        if (o.field >= 0)
            return m_fields[o.field].type;
        return o.literal.typeId() == QMetaType::Double ? FieldType::Float : FieldType::String;
    }

    // A literal as the type compared holds it.
    void convertLiteral(Node::Operand& o, FieldType type)
    {
        // Field operands and comparisons of unknown type keep their value. In a text comparison a
        // numeric literal becomes its text with 15 significant digits, so name = 10 compares
        // against '10'. Integer fields compare as Float, so their literal becomes a double. A
        // literal the conversion rejects, such as a bad date, is raised again as a filter error.
        if (o.field >= 0 || type == FieldType::Unknown)
            return;
        if (type == FieldType::String) {
            if (o.literal.typeId() == QMetaType::Double)
                o.literal = QString::number(o.literal.toDouble(), 'g', 15);
            return;
        }
        try {
            o.literal = convertTo(type == FieldType::Integer ? FieldType::Float : type, o.literal);
        } catch (const sql::Error& e) {
            invalid(m_text, e.message());
        }
    }

    NodePtr comparison()
    {
        auto n = std::make_shared<Node>();
        n->left = operand();
        if (isKeyword(peek(), "IS")) {
            take();
            n->kind = Node::IsNull;
            if (isKeyword(peek(), "NOT")) {
                take();
                n->negate = true;
            }
            if (!isKeyword(take(), "NULL"))
                invalid(m_text, QStringLiteral("falta NULL"));
            return n;
        }
        // After the left operand, NOT can only start NOT LIKE, and a pattern must be a
        // single-quoted String token.
        if (isKeyword(peek(), "NOT") || isKeyword(peek(), "LIKE")) {
            if (isKeyword(peek(), "NOT")) {
                take();
                n->negate = true;
            }
            if (!isKeyword(take(), "LIKE"))
                invalid(m_text, QStringLiteral("falta LIKE"));
            const Token p = take();
            if (p.kind != Token::String)
                invalid(m_text, QStringLiteral("LIKE pede um texto entre aspas"));
            n->kind = Node::Like;
            n->pattern = likePattern(p.text);
            return n;
        }
        const Token op = take();
        if (op.kind != Token::Op)
            invalid(m_text, op.kind == Token::End ? QStringLiteral("falta o operador")
                                                  : QStringLiteral("'%1' inesperado").arg(op.text));
        n->kind = Node::Compare;
        n->op = op.text;
        n->right = operand();
        // The type comes from the left operand when it is a field, else from the right. Two
        // literals of different kinds compare as text. With a Float field, price > '5' converts
        // '5' to 5.0, while 5 = '5' compares the texts '5' and '5' and is true.
        n->type = n->left.field >= 0 ? typeOf(n->left) : typeOf(n->right);
        if (n->left.field < 0 && n->right.field < 0 && typeOf(n->left) != typeOf(n->right))
            n->type = FieldType::String;
        convertLiteral(n->left, n->type);
        convertLiteral(n->right, n->type);
        return n;
    }

    QString m_text;
    const QList<Field>& m_fields;
    QList<Token> m_tokens;
    int m_pos = 0;
};

} // namespace

FilterExpression FilterExpression::parse(const QString& text, const QList<Field>& fields)
{
    FilterExpression e;
    e.m_root = Parser(text, fields).parse();
    return e;
}

// A default-built expression has no root and matches every row.
bool FilterExpression::matches(const QVector<QVariant>& values) const
{
    return !m_root || m_root->eval(values);
}

// Nulls, invalid or null alike, equal each other and sort first. Integer and Float compare as
// doubles, and DateTime compares as QDateTime. Unknown compares as doubles only when both values
// hold a numeric type. Every other case compares texts with QString::compare, which is
// case-sensitive and goes by character code, so 'B' sorts before 'a'.
int compareValues(FieldType type, const QVariant& a, const QVariant& b)
{
    const bool an = isNull(a);
    const bool bn = isNull(b);
    if (an || bn)
        return an == bn ? 0 : (an ? -1 : 1);
    auto numeric = [](const QVariant& v) {
        switch (v.typeId()) {
        case QMetaType::Int:
        case QMetaType::LongLong:
        case QMetaType::Double:
        case QMetaType::UInt:
        case QMetaType::ULongLong:
            return true;
        default:
            return false;
        }
    };
    switch (type) {
    case FieldType::Integer:
    case FieldType::Float: {
        const double x = a.toDouble();
        const double y = b.toDouble();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    case FieldType::DateTime: {
        const QDateTime x = a.toDateTime();
        const QDateTime y = b.toDateTime();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    case FieldType::Unknown:
        if (numeric(a) && numeric(b))
            return compareValues(FieldType::Float, a, b);
        break;
    default:
        break;
    }
    return a.toString().compare(b.toString());
}

QString filterNumber(const QString& text)
{
    // Accepts an optional sign followed by digits with an optional fraction, or by a fraction
    // alone. ' -3. ' gives '-3.', and '1e5' fails. Surrounding spaces are dropped from the result.
    static const QRegularExpression number(QStringLiteral("^[+-]?(\\d+(\\.\\d*)?|\\.\\d+)$"));
    const QString t = text.trimmed();
    if (!number.match(t).hasMatch())
        invalid(text, QStringLiteral("'%1' não é um número").arg(t));
    return t;
}

// Double quotes around the name, with inner double quotes doubled, make the tokenizer read it back
// as one Name token. For example, a"b becomes "a""b".
QString filterFieldName(const QString& name)
{
    QString n = name;
    n.replace(u'"', QLatin1String("\"\""));
    return u'"' + n + u'"';
}

} // namespace data
