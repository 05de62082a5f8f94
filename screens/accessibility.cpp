#include "screens/accessibility.h"

#include "core/isolated_text.h"
#include "screens/pressable_list_accessible.h"
#include "screens/pressable_list_view.h"
#include "screens/pressable_widget.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QToolButton>

namespace kestrum {

namespace {

const char staticTextProperty[] = "kestrumStaticText";

// A row or card that acts like a button: its spoken text as name, and the
// press that a click or Return gives.
class PressableAccessible : public QAccessibleWidget {
public:
    explicit PressableAccessible(PressableWidget *widget) : QAccessibleWidget(widget, QAccessible::Button) {}

    QString text(QAccessible::Text kind) const override
    {
        auto *pressable = static_cast<PressableWidget *>(widget());
        if (kind == QAccessible::Name && pressable->accessibleName().isEmpty())
            return pressable->spokenText();
        return QAccessibleWidget::text(kind);
    }

    QStringList actionNames() const override
    {
        return QStringList(pressAction()) + QAccessibleWidget::actionNames();
    }

    void doAction(const QString &action) override
    {
        if (action == pressAction()) {
            static_cast<PressableWidget *>(widget())->press();
            return;
        }
        QAccessibleWidget::doAction(action);
    }
};

// A destination of the navigation rail or drawer: a tab named by its title
// whose press goes where a click goes. Qt offers a checkable button only a
// toggle, which changes its check mark without taking the user anywhere.
class NavButtonAccessible : public QAccessibleWidget {
public:
    explicit NavButtonAccessible(QAbstractButton *button) : QAccessibleWidget(button, QAccessible::PageTab) {}

    QAbstractButton *button() const { return static_cast<QAbstractButton *>(widget()); }

    QString text(QAccessible::Text kind) const override
    {
        const QString text = QAccessibleWidget::text(kind);
        if (kind == QAccessible::Name && text.isEmpty())
            return button()->text();
        return text;
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.checkable = true;
        state.checked = button()->isChecked();
        return state;
    }

    QStringList actionNames() const override { return QStringList(pressAction()); }

    void doAction(const QString &action) override
    {
        if (action == pressAction())
            button()->click();
    }
};

// A drop-down named by what it is for. On Linux Qt names a combo box by its
// selected item and leaves its label to a relation that not every reader
// follows; here the name is the label (the accessible name, else the
// label whose buddy it is) and the selected item is its value and
// description.
class DropDownAccessible : public QAccessibleWidget {
public:
    explicit DropDownAccessible(QComboBox *combo) : QAccessibleWidget(combo, QAccessible::ComboBox)
    {
        // Qt tells of the new value; the description that carries it
        // changes with it.
        QObject::connect(combo, &QComboBox::currentIndexChanged, combo, [combo] {
            QAccessibleEvent changed(combo, QAccessible::DescriptionChanged);
            QAccessible::updateAccessibility(&changed);
        });
    }

    QComboBox *combo() const { return static_cast<QComboBox *>(widget()); }

    QString text(QAccessible::Text kind) const override
    {
        switch (kind) {
        case QAccessible::Name: {
            QString name = QAccessibleWidget::text(QAccessible::Name);
            return name.isEmpty() ? currentText() : name;
        }
        case QAccessible::Value:
            return currentText();
        case QAccessible::Description:
            if (combo()->accessibleDescription().isEmpty())
                return currentText();
            break;
        default:
            break;
        }
        return QAccessibleWidget::text(kind);
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.expandable = true;
        state.hasPopup = true;
        state.expanded = combo()->view()->isVisible();
        state.collapsed = !state.expanded;
        state.editable = combo()->isEditable();
        return state;
    }

    int childCount() const override { return combo()->isEditable() ? 2 : 1; }

    QAccessibleInterface *child(int index) const override
    {
        if (index == 0)
            return QAccessible::queryAccessibleInterface(combo()->view());
        if (index == 1 && combo()->isEditable())
            return QAccessible::queryAccessibleInterface(combo()->lineEdit());
        return nullptr;
    }

    int indexOfChild(const QAccessibleInterface *child) const override
    {
        if (child && child->object() == combo()->view())
            return 0;
        if (child && combo()->isEditable() && child->object() == combo()->lineEdit())
            return 1;
        return -1;
    }

    QAccessibleInterface *childAt(int x, int y) const override
    {
        if (combo()->isEditable() && combo()->lineEdit()->rect().contains(combo()->lineEdit()->mapFromGlobal(QPoint(x, y))))
            return child(1);
        return nullptr;
    }

    QAccessibleInterface *focusChild() const override
    {
        return combo()->isEditable() ? child(1) : nullptr;
    }

    QStringList actionNames() const override
    {
        return QStringList{showMenuAction(), pressAction()} + QAccessibleWidget::actionNames();
    }

    void doAction(const QString &action) override
    {
        if (action == showMenuAction() || action == pressAction()) {
            if (combo()->view()->isVisible())
                combo()->hidePopup();
            else
                combo()->showPopup();
            return;
        }
        QAccessibleWidget::doAction(action);
    }

private:
    QString currentText() const
    {
        return combo()->isEditable() ? combo()->lineEdit()->text() : combo()->currentText();
    }
};

// A button that opens a menu (the language menu, "More"): the menu, while
// it is open, stands in the tree as the button's child, where a screen
// reader looks for it; Qt leaves a popup menu outside the tree.
class MenuButtonAccessible : public QAccessibleWidget {
public:
    MenuButtonAccessible(QToolButton *button, QMenu *menu)
        : QAccessibleWidget(button, QAccessible::ButtonMenu), m_menu(menu)
    {
    }

    QToolButton *button() const { return static_cast<QToolButton *>(widget()); }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.hasPopup = true;
        state.expandable = true;
        state.expanded = isOpen();
        state.collapsed = !state.expanded;
        state.pressed = button()->isDown();
        return state;
    }

    int childCount() const override { return isOpen() ? 1 : 0; }

    QAccessibleInterface *child(int index) const override
    {
        return index == 0 && isOpen() ? QAccessible::queryAccessibleInterface(m_menu.data()) : nullptr;
    }

    int indexOfChild(const QAccessibleInterface *child) const override
    {
        return child && isOpen() && child->object() == m_menu ? 0 : -1;
    }

    QStringList actionNames() const override
    {
        return QStringList{pressAction(), showMenuAction()} + QAccessibleWidget::actionNames();
    }

    void doAction(const QString &action) override
    {
        if (action == pressAction() || action == showMenuAction()) {
            button()->click();
            return;
        }
        QAccessibleWidget::doAction(action);
    }

private:
    bool isOpen() const { return m_menu && m_menu->isVisible(); }

    QPointer<QMenu> m_menu;
};

// The menu a tool button opens: the one set on it, or the one it owns and
// opens itself.
QMenu *menuOf(QToolButton *button)
{
    if (QMenu *menu = button->menu())
        return menu;
    return button->findChild<QMenu *>(QString(), Qt::FindDirectChildrenOnly);
}

// A widget that paints a fixed text of its own (a figure's label or value,
// a status chip): static text named by that text.
class StaticTextAccessible : public QAccessibleWidget {
public:
    explicit StaticTextAccessible(QWidget *widget) : QAccessibleWidget(widget, QAccessible::StaticText) {}
};

QAccessibleInterface *accessibleFactory(const QString &, QObject *object)
{
    if (!object || !object->isWidgetType())
        return nullptr;
    if (auto *pressable = qobject_cast<PressableWidget *>(object))
        return new PressableAccessible(pressable);
    if (auto *list = qobject_cast<PressableListView *>(object))
        return newPressableListAccessible(list);
    if (auto *combo = qobject_cast<QComboBox *>(object))
        return new DropDownAccessible(combo);
    if (auto *button = qobject_cast<QAbstractButton *>(object); button && button->property("navIcon").isValid())
        return new NavButtonAccessible(button);
    if (auto *button = qobject_cast<QToolButton *>(object)) {
        if (QMenu *menu = menuOf(button))
            return new MenuButtonAccessible(button, menu);
    }
    if (object->property(staticTextProperty).toBool())
        return new StaticTextAccessible(static_cast<QWidget *>(object));
    return nullptr;
}

void installAccessibleFactory()
{
    QAccessible::installFactory(accessibleFactory);
}

} // namespace

// Installed with the application object, before any widget is asked for.
Q_COREAPP_STARTUP_FUNCTION(installAccessibleFactory)

void setStaticTextName(QWidget *widget, const QString &text)
{
    widget->setProperty(staticTextProperty, true);
    widget->setAccessibleName(withoutIsolates(text));
}

QString spokenLine(const QStringList &pieces)
{
    QStringList spoken;
    for (const QString &piece : pieces) {
        const QString clean = withoutIsolates(piece).trimmed();
        if (!clean.isEmpty())
            spoken.append(clean);
    }
    return spoken.join(QStringLiteral(", "));
}

} // namespace kestrum
