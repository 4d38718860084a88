#pragma once

#include "Automation.h"

#include <memory>

namespace office {

// The calls the program makes on OpenOffice, by the names of its API.

class OOReplaceDescriptor {
public:
    virtual ~OOReplaceDescriptor() = default;
    virtual void setSearchWords(bool on) = 0;
    virtual void setSearchCaseSensitive(bool on) = 0;
    virtual void setSearchRegularExpression(bool on) = 0;
    virtual void setSearchString(const QString& text) = 0;
    virtual void setReplaceString(const QString& text) = 0;
};

class OODocument : public AutomationObject {
public:
    virtual std::shared_ptr<OOReplaceDescriptor> createReplaceDescriptor() = 0;
    // Replaces every occurrence; answers their number.
    virtual int replaceAll(OOReplaceDescriptor& descriptor) = 0;
    // getCurrentController().getViewCursor(), then insertString on the cursor's text with the
    // cursor, the text and false: the text goes in at the visible cursor.
    virtual void ViewCursorInsertString(const QString& text) = 0;
    virtual void storeToURL(const QString& url, const PropertyValues& arguments) = 0;
    // setPrinter({Name}): output goes to that printer.
    virtual void setPrinter(const PropertyValues& printer) = 0;
    virtual PropertyValues getPrinter() = 0;
    virtual void print(const PropertyValues& options) = 0;
    // The document and its window close.
    virtual void dispose() = 0;
};

class OODesktop : public AutomationObject {
public:
    // A new document object for each call, also for a URL already open.
    virtual std::shared_ptr<OODocument> loadComponentFromURL(const QString& url, const QString& targetFrame,
                                                             int searchFlags, const PropertyValues& arguments) = 0;
};

class OOServiceManager : public AutomationObject {
public:
    // "com.sun.star.frame.Desktop" gives the OODesktop.
    virtual std::shared_ptr<AutomationObject> createInstance(const QString& serviceName) = 0;
    // "com.sun.star.beans.PropertyValue" gives an empty record.
    virtual PropertyValue Bridge_GetStruct(const QString& typeName) = 0;
};

inline const QString DesktopServiceName = QStringLiteral("com.sun.star.frame.Desktop");
inline const QString PropertyValueTypeName = QStringLiteral("com.sun.star.beans.PropertyValue");

} // namespace office
