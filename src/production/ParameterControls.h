#pragma once

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

// The controls of the production window's parameter group, as the query execution reads them.

enum class ParameterControlKind { Edit, Date, ValueList, Other };

class ParameterControl {
public:
    virtual ~ParameterControl() = default;

    virtual QString name() const = 0;
    virtual ParameterControlKind kind() const = 0;
    // What the control shows: an edit box's text, a date box's date in the short date format,
    // a caption's text.
    virtual QString text() const = 0;
    // A date box's date; a null date for the other kinds.
    virtual QDate date() const = 0;
    // A list-of-values box's lines, in order, empty lines included (a line break at the very end
    // starts none); empty for the other kinds.
    virtual QStringList lines() const = 0;
    // ORDEM of the control's parameter; also the key of a list-of-values box's value list.
    virtual int ordem() const = 0;
    // An edit box of a "Numérico" parameter: its text is a number in the Brazilian form.
    virtual bool numeric() const { return false; }
};

class ParameterControls {
public:
    virtual ~ParameterControls() = default;

    // Every control of the parameter group, in creation order (ORDEM order).
    virtual QList<ParameterControl*> controls() const = 0;
};
