#pragma once

#include <QLineEdit>
#include <QPoint>
#include <QRect>
#include <QString>

#include <functional>

// A numeric edit: only a well-formed number can be typed, the value keeps a fixed number of
// decimals, the formatted value (thousands separators) is painted while the control does not
// have the focus, and a range can be checked when the focus leaves it. Separators follow
// QLocale().
class TNumEdit : public QLineEdit {
    Q_OBJECT
    Q_PROPERTY(Qt::Alignment Alignment READ alignment WRITE setAlignment)
    Q_PROPERTY(Qt::Alignment alignment READ alignment WRITE setAlignment)
    Q_PROPERTY(int Decimals READ decimals WRITE setDecimals)
    Q_PROPERTY(double MaxValue READ maxValue WRITE setMaxValue)
    Q_PROPERTY(double MinValue READ minValue WRITE setMinValue)
    Q_PROPERTY(bool ShowSeparator READ showSeparator WRITE setShowSeparator)
    Q_PROPERTY(double Value READ value WRITE setValue)

public:
    explicit TNumEdit(QWidget* parent = nullptr);

    // Left, right or centred (the horizontal part is kept; text stays vertically centred).
    // Hides QLineEdit::setAlignment so that a change while focused selects the text.
    Qt::Alignment alignment() const { return QLineEdit::alignment(); }
    void setAlignment(Qt::Alignment alignment);

    int decimals() const { return m_decimals; }
    void setDecimals(int decimals); // 0..255; rewrites the text with the new decimals

    long double maxValue() const { return m_maxValue; }
    void setMaxValue(long double value) { m_maxValue = value; }
    long double minValue() const { return m_minValue; }
    void setMinValue(long double value) { m_minValue = value; }

    bool showSeparator() const { return m_showSeparator; }
    void setShowSeparator(bool show);

    // Read from the text (a text equal to the object name reads as 0); written in fixed format.
    long double value() const;
    void setValue(long double value);

    // Called with the control instead of the beep when the range check fails.
    std::function<void(TNumEdit& sender)> OnOutOfRange;

    // No range when both bounds are 0; otherwise MinValue <= value <= MaxValue. On failure:
    // OnOutOfRange or a beep, the whole text selected and the focus given back.
    bool CheckRange();

    // "0" followed by the digits and the first decimal separator of the text, read as a
    // number; negated when the text starts with a minus sign.
    static long double TextToValue(const QString& text);
    // Optional minus, integer digits, the decimal separator and exactly `decimals` digits.
    static QString fixedText(long double value, int decimals);
    // The fixed format with thousands separators.
    static QString numberText(long double value, int decimals);

    // Significant digits the edit holds exactly (what a double keeps).
    static constexpr int MaxDigits = 15;
    // Digits of the text from its first non-zero digit on, trailing zeros of the fraction aside.
    static int significantDigits(const QString& text);
    // An optional minus sign at the start, digits and at most one decimal separator.
    static bool isWellFormed(const QString& text);

    // What the control paints while it does not have the focus: the text, the area it is
    // clipped to and the top-left corner of the text, in widget coordinates.
    struct Painting {
        QString text;
        QRect area;
        QPoint origin;
    };
    Painting unfocusedPainting() const;

signals:
    // The focus left the control for another control of its window, after the range check
    // passed (a popup or another window taking the focus is not an exit).
    void exited();

protected:
    // The audible signal of a refused key or a failed range check.
    virtual void beep();

    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

    // The character going through the key-press steps; null once dropped.
    QChar PendingKey;

private:
    void keyPress(QChar key);
    void FilterKey();
    void ToggleSign();
    void DecimalKey();
    void LimitDecimals();
    void typePendingKey();
    // Puts the text and selection back when a change made the text malformed, gave it more
    // digits than the edit holds or made it run past the width.
    void keepNumber(const QString& before, int cursor, int start, int length);
    bool fitsWidth(const QString& text) const;
    bool CheckDigits();

    int selStart() const;
    bool wholeTextSelected() const;

    int m_decimals = 2;
    long double m_maxValue = 0;
    long double m_minValue = 0;
    bool m_showSeparator = true;
    bool m_entered = false;     // entered and not yet left (focus changes of the window aside)
    bool m_clickEntered = false; // entered by a mouse press not yet handled
};
