#include "screens/pressable_list_accessible.h"

#include "screens/pressable_list_view.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHash>
#include <QItemSelectionModel>
#include <QPointer>
#include <QWindow>

namespace kestrum {

namespace {

// One row of the list, made when a screen reader first asks for it. It
// holds the row's number, not its record: the list drops every row it made
// whenever the model's rows change, so a number never outlives its row.
class PressableRowAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    PressableRowAccessible(PressableListView *view, int row) : m_view(view), m_row(row) {}

    PressableListView *view() const { return m_view; }
    int row() const { return m_row; }

    QModelIndex index() const
    {
        if (!m_view || !m_view->model())
            return {};
        return m_view->model()->index(m_row, m_view->modelColumn(), m_view->rootIndex());
    }

    bool isValid() const override { return index().isValid(); }
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return m_view ? m_view->window()->windowHandle() : nullptr; }

    QAccessibleInterface *parent() const override { return QAccessible::queryAccessibleInterface(m_view.data()); }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }

    QString text(QAccessible::Text kind) const override
    {
        switch (kind) {
        case QAccessible::Name:
            return index().data(Qt::AccessibleTextRole).toString();
        case QAccessible::Description:
            return index().data(Qt::AccessibleDescriptionRole).toString();
        default:
            return {};
        }
    }
    void setText(QAccessible::Text, const QString &) override {}

    QRect rect() const override
    {
        const QModelIndex row = index();
        if (!row.isValid())
            return {};
        const QRect shown = m_view->visualRect(row);
        return QRect(m_view->viewport()->mapToGlobal(shown.topLeft()), shown.size());
    }

    QAccessible::Role role() const override { return QAccessible::ListItem; }

    QAccessible::State state() const override
    {
        QAccessible::State state;
        const QModelIndex row = index();
        if (!row.isValid()) {
            state.invalid = true;
            return state;
        }
        if (!m_view->isVisible())
            state.invisible = true;
        if (!m_view->visualRect(row).intersects(m_view->viewport()->rect()))
            state.offscreen = true;
        // The view's current row is the one that has the keyboard.
        state.focusable = m_view->focusPolicy() != Qt::NoFocus;
        state.focused = m_view->hasFocus() && m_view->currentIndex() == row;
        if (m_view->selectionMode() != QAbstractItemView::NoSelection) {
            state.selectable = true;
            state.selected = m_view->selectionModel() && m_view->selectionModel()->isSelected(row);
        }
        return state;
    }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface *>(this) : nullptr;
    }

    QStringList actionNames() const override { return QStringList(pressAction()); }

    void doAction(const QString &action) override
    {
        const QModelIndex row = index();
        if (action == pressAction() && row.isValid())
            m_view->pressRow(row);
    }

    QStringList keyBindingsForAction(const QString &) const override { return {}; }

private:
    QPointer<PressableListView> m_view;
    int m_row;
};

// The list: its children are its rows, child i being row i. The rows are
// made only as a screen reader reads them, so a long list costs nothing
// until it is read, and each is kept (Qt's accessibility refers to it by
// its id) until the model's rows change. QListView tells of a new current
// row by its position among the shown rows; these lists hide no row (a
// search makes a new model), so that position is the row.
class PressableListAccessible : public QAccessibleWidget {
public:
    explicit PressableListAccessible(PressableListView *view) : QAccessibleWidget(view, QAccessible::List) {}

    ~PressableListAccessible() override
    {
        forgetModel();
    }

    PressableListView *view() const { return static_cast<PressableListView *>(widget()); }

    int childCount() const override
    {
        followModel();
        return m_model ? m_model->rowCount(view()->rootIndex()) : 0;
    }

    QAccessibleInterface *child(int index) const override
    {
        if (index < 0 || index >= childCount())
            return nullptr;
        if (const auto made = m_rows.constFind(index); made != m_rows.constEnd())
            return QAccessible::accessibleInterface(*made);
        auto *row = new PressableRowAccessible(view(), index);
        m_rows.insert(index, QAccessible::registerAccessibleInterface(row));
        return row;
    }

    int indexOfChild(const QAccessibleInterface *child) const override
    {
        const auto *row = dynamic_cast<const PressableRowAccessible *>(child);
        return row && row->view() == view() && row->isValid() ? row->row() : -1;
    }

    QAccessibleInterface *childAt(int x, int y) const override
    {
        const QModelIndex at = view()->indexAt(view()->viewport()->mapFromGlobal(QPoint(x, y)));
        return at.isValid() ? child(at.row()) : nullptr;
    }

    QAccessibleInterface *focusChild() const override
    {
        const QModelIndex current = view()->currentIndex();
        return view()->hasFocus() && current.isValid() ? child(current.row()) : nullptr;
    }

private:
    // Starts over with the view's model when it is another than the rows
    // were made for.
    void followModel() const
    {
        QAbstractItemModel *model = view()->model();
        if (model == m_model)
            return;
        forgetModel();
        m_model = model;
        if (!model)
            return;
        const auto dropRows = [this] { forgetRows(); };
        m_watches = {
            QObject::connect(model, &QAbstractItemModel::modelReset, view(), dropRows),
            QObject::connect(model, &QAbstractItemModel::rowsInserted, view(), dropRows),
            QObject::connect(model, &QAbstractItemModel::rowsRemoved, view(), dropRows),
            QObject::connect(model, &QAbstractItemModel::rowsMoved, view(), dropRows),
            QObject::connect(model, &QAbstractItemModel::layoutChanged, view(), dropRows),
        };
    }

    void forgetModel() const
    {
        for (const QMetaObject::Connection &watch : std::as_const(m_watches))
            QObject::disconnect(watch);
        m_watches.clear();
        m_model = nullptr;
        forgetRows();
    }

    void forgetRows() const
    {
        const QHash<int, QAccessible::Id> rows = std::exchange(m_rows, {});
        for (const QAccessible::Id id : rows)
            QAccessible::deleteAccessibleInterface(id);
    }

    mutable QPointer<QAbstractItemModel> m_model;
    mutable QList<QMetaObject::Connection> m_watches;
    mutable QHash<int, QAccessible::Id> m_rows;
};

} // namespace

QAccessibleInterface *newPressableListAccessible(PressableListView *view)
{
    return new PressableListAccessible(view);
}

} // namespace kestrum
