#pragma once

#include "platform/ui/DBEdit.h"

#include <QObject>

// Which taxpayer number the text of a TzkDBEdit must be.
enum class TTipo { Normal, Cpf, Cnpj };

// The options of a TzkDBEdit.
class Tbrevanto : public QObject {
    Q_OBJECT
public:
    explicit Tbrevanto(QObject* owner = nullptr);

    bool Number = false;         // typing limited to digits and one decimal separator
    TTipo Types = TTipo::Normal; // the number the text must be
    bool Validate = false;       // checked on exit

    // Check digits of a CNPJ (14 digits; blanks, "-", "." and "/" allowed) and of a CPF
    // (11 digits; blanks, "-" and "."). A text without digits is valid.
    static bool ValidCNPJ(const QString& text);
    static bool ValidCPF(const QString& text);
};

// The data-aware edit with a number filter and a CPF or CNPJ check on exit.
class TzkDBEdit : public ui::DBEdit {
    Q_OBJECT
public:
    explicit TzkDBEdit(QWidget* parent = nullptr);

    Tbrevanto* BrevantoOptions() const { return m_options; }
    // Copies Types and Number (not Validate).
    void setBrevantoOptions(const Tbrevanto* value);

protected:
    void KeyPress(QChar& key) override;
    void DoExit() override;

private:
    Tbrevanto* m_options;
};
