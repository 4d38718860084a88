#pragma once

#include "Statement.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace sql {

// What a stretch of statement text is, as the server of a dialect reads it.
enum class SpanKind {
    Code,
    Literal,           // '...', a quote doubled inside
    EscapeLiteral,     // E'...' (PostgreSQL): backslash escapes as well
    DollarLiteral,     // $tag$...$tag$ (PostgreSQL)
    QuoteLiteral,      // q'[...]' (Oracle)
    Identifier,        // "...", a quote doubled inside
    BracketIdentifier, // [...] (embedded server), no escape inside
    BacktickIdentifier, // `...` (embedded server), a backtick doubled inside
    LineComment,       // -- up to the line end
    BlockComment,      // /* ... */, nested on PostgreSQL
};

// A stretch of text: [begin, begin + length) with its delimiters, the body in between.
struct TextSpan {
    SpanKind kind = SpanKind::Code;
    qsizetype begin = 0;
    qsizetype length = 0;
    qsizetype bodyBegin = 0;
    qsizetype bodyLength = 0;
    QString closing; // the text that ends the span ("'", "$tag$", "]'", "*/", ...); empty for code
};

// The text cut into spans, in order, covering all of it. An unterminated literal, identifier
// or comment runs to the end of the text.
QList<TextSpan> textSpans(const QString& text, Dialect dialect);

// A colon-plus-name bind token inside a statement text.
struct ParamToken {
    QString name;
    qsizetype begin = 0; // position of the colon
    qsizetype length = 0; // colon and name
};

// Bind tokens in order of appearance, in code only: literals, quoted identifiers and comments
// are skipped as the dialect's server skips them, and so are "::" casts and ":=" assignments.
// A token may follow any character but a colon ("AND:P" binds P).
QList<ParamToken> parameterTokens(const QString& text, Dialect dialect);

// The text with every token replaced by a positional "?" marker, set apart from a word next to it.
QString toPositional(const QString& text, const QList<ParamToken>& tokens);

// A positional text as Qt's driver layer must be given it. Qt looks for ":name" and "?" again in
// a prepared text, knowing only '...', "..." and `...` (and [...] off PostgreSQL) as quoted, so:
// in a comment, the characters it would misread (: before a name, ?, quotes, [) are blanked;
// a dollar-quoted or q-quoted literal holding one, and an escape string with \', are written as
// a plain literal of the same value. Code and the value of every literal are unchanged.
QString driverText(const QString& positional, Dialect dialect);

// A value written into statement text in place of a bind token.
struct TextValue {
    enum Kind {
        Number,     // a plain number, written as it is
        String,     // written as a quoted literal
        Expression, // SQL written as it is (built by the program, never typed)
    };
    Kind kind = String;
    QString text;
};

// Gives the value of a token (called once per token, in text order), or nothing to leave it.
using TokenValue = std::function<std::optional<TextValue>(const QString& name)>;

// The text with values written in place of its bind tokens, in one pass over the original text,
// so a written value is never read again. In code a value is set apart from the characters
// around it when they would join (a letter before a quote, "-" before "-"). With
// insideQuotes, ":NAME" inside literals, quoted identifiers and comments is replaced too, by the
// value's text written for that place so that it stays inside: quotes doubled, backslashes
// escaped in E'...', characters that would close a comment or a bracket blanked; a value that
// would close a dollar-quoted literal raises Error.
QString writeValues(const QString& text, Dialect dialect, const TokenValue& valueOf, bool insideQuotes = false);

} // namespace sql
