#include "ui/AccessiblePopupWindow.h"

#include <QAccessible>
#include <QAccessibleObject>
#include <QApplication>
#include <QWidget>

namespace {
constexpr char kListed[] = "talvori_accessibleAsWindow";

// The program's accessible root: Qt's own children, then the listed pop-ups on screen.
class ApplicationWithPopups : public QAccessibleApplication {
public:
    int childCount() const override { return int(children().size()); }
    QAccessibleInterface* child(int index) const override
    {
        const QList<QAccessibleInterface*> all = children();
        return index >= 0 && index < all.size() ? all.at(index) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        return int(children().indexOf(const_cast<QAccessibleInterface*>(child)));
    }

private:
    QList<QAccessibleInterface*> children() const
    {
        QList<QAccessibleInterface*> all;
        for (int i = 0; i < QAccessibleApplication::childCount(); ++i) {
            if (QAccessibleInterface* window = QAccessibleApplication::child(i))
                all << window;
        }
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (window->windowType() == Qt::Popup && window->isVisible() &&
                window->property(kListed).toBool()) {
                if (QAccessibleInterface* popup = QAccessible::queryAccessibleInterface(window))
                    all << popup;
            }
        }
        return all;
    }
};

QAccessibleInterface* applicationFactory(const QString&, QObject* object)
{
    return object == qApp ? new ApplicationWithPopups : nullptr;
}
} // namespace

void listAccessibleAsWindow(QWidget* popup)
{
    popup->setProperty(kListed, true);
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    QAccessible::installFactory(&applicationFactory);
    // Qt made its own root already when the accessibility bridge came up: it goes, and the next
    // question for the root gets the one above (the bridge asks for it afresh each time).
    QAccessibleInterface* root = QAccessible::queryAccessibleInterface(qApp);
    if (root && !dynamic_cast<ApplicationWithPopups*>(root))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(root));
}
