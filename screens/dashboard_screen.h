// The first destination: a welcome block while the store holds no record,
// the definition's figures as a grid of tiles and each of its dashboard
// lists as a short list of record tiles.
#pragma once

#include "core/definition/app_definition.h"

#include <QWidget>

#include <functional>

class QScrollArea;
class QVBoxLayout;

namespace kestrum {

class RecordStore;
class StatTileGrid;

class DashboardScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr int listLimit = 8;

    using Navigate = std::function<void(int index)>;
    DashboardScreen(RecordStore &store, Navigate navigate, QWidget *parent = nullptr);

    // Draws the page again from the store, keeping the scroll position.
    Q_INVOKABLE void refresh();

    // The parts shown now (null when absent), for tests and screenshots.
    QWidget *welcomeBlock() const { return m_welcome; }
    StatTileGrid *statGrid() const { return m_grid; }
    // The body of each dashboard list, in order.
    QList<QWidget *> listSections() const { return m_sections; }
    QScrollArea *scrollArea() const { return m_scroll; }

    // The body of one list: a card of up to eight tiles and "and {n} more",
    // or the list's empty text.
    QWidget *buildListSection(const DashboardList &list, QWidget *parent);

private:
    QWidget *build();
    QWidget *buildWelcome(QWidget *parent);

    RecordStore &m_store;
    Navigate m_navigate;
    QScrollArea *m_scroll;
    QWidget *m_welcome = nullptr;
    StatTileGrid *m_grid = nullptr;
    QList<QWidget *> m_sections;
};

} // namespace kestrum
