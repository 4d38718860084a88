#include "AutoSize.h"

#include <QLabel>
#include <QLayout>

namespace ui {

namespace {

constexpr const char* AutoSizeProperty = "zkAutoSize";

// The layout of a widget whose children are placed by hand: it holds no items and leaves every
// geometry alone. A child label's text change invalidates the parent's layout at once, which is
// where the self-sizing labels take the size of their text.
class PlacedLayout final : public QLayout {
public:
    explicit PlacedLayout(QWidget* parent) : QLayout(parent)
    {
        setObjectName(QStringLiteral("zkPlacedLayout"));
        setSizeConstraint(QLayout::SetNoConstraint);
        setContentsMargins(0, 0, 0, 0);
    }

    void addItem(QLayoutItem* item) override { delete item; }
    int count() const override { return 0; }
    QLayoutItem* itemAt(int) const override { return nullptr; }
    QLayoutItem* takeAt(int) override { return nullptr; }
    QSize sizeHint() const override { return {}; }

    void invalidate() override
    {
        QLayout::invalidate();
        if (QWidget* w = parentWidget()) {
            for (QLabel* label : w->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly)) {
                if (isAutoSize(label) && label->size() != label->sizeHint())
                    label->adjustSize();
            }
        }
    }
};

} // namespace

void setAutoSize(QLabel* label)
{
    label->setProperty(AutoSizeProperty, true);
    label->adjustSize();
    QWidget* parent = label->parentWidget();
    if (parent && !parent->layout())
        new PlacedLayout(parent);
}

bool isAutoSize(const QLabel* label)
{
    return label->property(AutoSizeProperty).toBool();
}

} // namespace ui
