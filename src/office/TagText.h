#pragma once

#include <QString>
#include <QStringList>

#include <utility>

namespace office {

// Tags "<<NAME>>" in the texts the merge changes outside the document's text: field attributes,
// user field values, link addresses. Tags compare without regard to case; a tag no value answers
// stays as it is, and a value goes in once, as it is (a tag it holds is not replaced again).

// True when the text holds something written as a tag.
bool holdsTag(const QString& text);
// The text with each tag of tags replaced by the value of the same place.
QString replaceTags(const QString& text, const QStringList& tags, const QStringList& values);
// Which of tags the text holds.
QStringList tagsIn(const QString& text, const QStringList& tags);
// Where each thing written as a tag starts and ends (past its last character), in order.
QList<std::pair<qsizetype, qsizetype>> tagSpans(const QString& text);

// A link address holds its tags as written or percent-encoded ("%3C%3CNAME%3E%3E").
bool addressHoldsTag(const QString& address);
// The address with its tags replaced by the values percent-encoded as UTF-8 for the part that
// holds each: in the path (and before it) a value is one segment, in the query or the fragment
// one parameter's value; letters, digits and "-._~" stay, and so do the characters that carry
// no meaning in that part.
QString replaceTagsInAddress(const QString& address, const QStringList& tags, const QStringList& values);
QStringList tagsInAddress(const QString& address, const QStringList& tags);

} // namespace office
