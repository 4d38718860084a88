/*
 * Gives tests an in-memory set of parameter controls. Each builder call appends one Control with a
 * name, kind, text and order, and returns the object so that calls can be chained. controls()
 * hands out raw pointers to the owned Controls in the order they were added.
 */
#pragma once

#include "production/ParameterControls.h"

#include <QDate>
#include <QStringList>

#include <memory>
#include <vector>

// The production window's parameter controls, as a test sets them up.
class TestControls : public ParameterControls {
public:
    // Each override returns the field that add() filled in, so a test controls exactly what the
    // production code reads.
    struct Control : ParameterControl {
        QString n;
        ParameterControlKind k = ParameterControlKind::Edit;
        QString t;
        QDate d;
        QStringList l;
        int o = 0;

        QString name() const override { return n; }
        ParameterControlKind kind() const override { return k; }
        QString text() const override { return t; }
        QDate date() const override { return d; }
        QStringList lines() const override { return l; }
        int ordem() const override { return o; }
    };

    TestControls& edit(const QString& name, const QString& text, int ordem = 0)
    {
        return add(name, ParameterControlKind::Edit, text, {}, {}, ordem);
    }
    TestControls& date(const QString& name, QDate date, int ordem = 0)
    {
        // A date control also carries its date as dd/MM/yyyy text, so code that reads text() and
        // code that reads date() both see it.
        return add(name, ParameterControlKind::Date, date.toString(QStringLiteral("dd/MM/yyyy")), date, {}, ordem);
    }
    TestControls& list(const QString& name, const QStringList& lines, int ordem)
    {
        // The lines are joined with newlines as the text: "a" and "b" give "a\nb". Unlike the
        // other builders, ordem has no default here.
        return add(name, ParameterControlKind::ValueList, lines.join(u'\n'), {}, lines, ordem);
    }
    TestControls& other(const QString& name, const QString& text, int ordem = 0)
    {
        return add(name, ParameterControlKind::Other, text, {}, {}, ordem);
    }

    QList<ParameterControl*> controls() const override
    {
        QList<ParameterControl*> all;
        // Each Control is held by unique_ptr at a fixed address, so these pointers stay valid
        // after later add() calls grow the vector, for as long as this object lives.
        for (const auto& c : m_list)
            all << c.get();
        return all;
    }

private:
    TestControls& add(const QString& name, ParameterControlKind kind, const QString& text, QDate date, const QStringList& lines,
                      int ordem)
    {
        // Fields that a kind does not use stay empty: a null QDate and an empty list.
        auto c = std::make_unique<Control>();
        c->n = name;
        c->k = kind;
        c->t = text;
        c->d = date;
        c->l = lines;
        c->o = ordem;
        m_list.push_back(std::move(c));
        return *this;
    }

    std::vector<std::unique_ptr<Control>> m_list;
};
