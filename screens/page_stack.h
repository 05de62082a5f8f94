// Pages pushed over the current screen inside the main window: the record
// detail, report and editor pages stand on top of the navigation shell and
// go back to it with their back button.
#pragma once

#include <QHash>
#include <QPointer>
#include <QStringList>
#include <QStackedWidget>

namespace kestrum {

class PageStack : public QStackedWidget {
    Q_OBJECT
public:
    explicit PageStack(QWidget *parent = nullptr);

    // The page stack that holds the widget (it or one of its ancestors), or
    // null when it stands in none.
    static PageStack *of(const QWidget *widget);

    // The page at the bottom, which pop() never removes; replaces and deletes
    // the old one.
    void setBase(QWidget *base);
    QWidget *base() const { return m_base; }

    // Shows the page on top, taking ownership.
    void push(QWidget *page);
    // Removes the top page (not the base) and deletes it later; returns
    // whether there was one.
    bool pop();
    // Removes the given page and every page above it.
    void popTo(QWidget *page);
    QWidget *top() const { return currentWidget(); }
    // Pages above the base.
    int depth() const;

Q_SIGNALS:
    void pushed(QWidget *page);
    // The page has left the stack; it is deleted once control returns to the
    // event loop.
    void popped(QWidget *page);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    // The control that had the keyboard focus when a page was pushed, and
    // its place below, where a page made anew meanwhile (a new language or
    // theme) has its twin.
    struct Opener {
        QPointer<QWidget> control;
        QStringList path;
    };

    QPointer<QWidget> m_base;
    QHash<const QWidget *, Opener> m_openers;
};

} // namespace kestrum
