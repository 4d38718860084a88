#pragma once

#include <QDate>
#include <QLineEdit>

namespace ui {

// A date box typed through the mask "__/__/____" (day, month, year): digits only, filled left
// to right, the separators skipped by themselves. Entering the box by a click or by the keyboard
// selects its whole text, so that the first digit starts the date anew. No time part.
class DateEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit DateEdit(QWidget* parent = nullptr);
    explicit DateEdit(const QDate& date, QWidget* parent = nullptr);

    // The typed date; a null date when the box is blank or holds no real date.
    QDate date() const;
    // Shows the date; a null date blanks the box.
    void setDate(const QDate& date);

    // No digit typed.
    bool isBlank() const;
    // Blank, or a complete date that exists (31/02/2024 does not).
    bool isValidDate() const { return isBlank() || date().isValid(); }

    static constexpr const char* Format = "dd/MM/yyyy";

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool m_selectOnRelease = false;
};

} // namespace ui
