#pragma once

#include <QList>
#include <QString>
#include <QVariant>

#include <functional>
#include <map>
#include <memory>
#include <stdexcept>

namespace office {

// A failed automation call: the object could not be created or a call on it failed.
class OfficeError : public std::runtime_error {
public:
    explicit OfficeError(const QString& message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromStdString(what()); }
};

// The office stopped answering (or died) during a call. It has been ended; every later call on
// its objects fails at once, and the next office object created starts a fresh one.
class OfficeHungError : public OfficeError {
public:
    using OfficeError::OfficeError;
};

// An object created by its registered name (Word's application, OpenOffice's service manager, or
// an object one of them hands out).
class AutomationObject {
public:
    virtual ~AutomationObject() = default;
};

using AutomationFactory = std::function<std::shared_ptr<AutomationObject>()>;

// The registered automation classes of this desk: a name and the factory that creates it.
class AutomationRegistry {
public:
    // Registers (or replaces) the class of that name.
    void registerClass(const QString& name, AutomationFactory factory);
    void unregisterClass(const QString& name);
    bool isRegistered(const QString& name) const;
    // Creates the object; OfficeError when the name is not registered or creation fails.
    std::shared_ptr<AutomationObject> CreateOleObject(const QString& name) const;

private:
    std::map<QString, AutomationFactory> m_classes;
};

// The desk's registry: "com.sun.star.ServiceManager" is LibreOffice where it is installed;
// nothing answers to "Word.Application".
AutomationRegistry& registry();

inline const QString WordClassName = QStringLiteral("Word.Application");
inline const QString OpenOfficeClassName = QStringLiteral("com.sun.star.ServiceManager");

// "WORD", "OPENOFFICE" or "NENHUM": Word when it can be created (it is quit at once), else the
// OpenOffice service manager, else none. Objects created here are dropped before it answers.
QString DetectOfficeSuite(const AutomationRegistry& registry = office::registry());

// A property record of the OpenOffice calls.
struct PropertyValue {
    QString Name;
    QVariant Value;
};
using PropertyValues = QList<PropertyValue>;

} // namespace office
