// The one form page of the application: one control per field, checked on
// save, the entered values handed to the opener's save operation, and a
// banner for the store's refusal.
#pragma once

#include "core/definition/field_definition.h"
#include "core/value.h"

#include <QHash>
#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QBoxLayout;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace kestrum {

class RecordStore;
class WrapLayout;
class ToggleSwitch;

class RecordEditor : public QWidget {
    Q_OBJECT
public:
    // Called with the entered values; may throw StoreError.
    using SaveOperation = std::function<QCoro::Task<>(ValueMap)>;

    RecordEditor(QString title, QString buttonLabel, RecordStore &store,
                 std::vector<FieldDefinition> fields, ValueMap values, SaveOperation onSave,
                 QWidget *parent = nullptr);
    ~RecordEditor() override;

    // The width of a field's control for a window of the given width.
    static int fieldWidth(const FieldDefinition &field, int windowWidth);

    // The validators; each gives a message or nothing.
    std::optional<QString> validateText(const FieldDefinition &field, const QString &text) const;
    std::optional<QString> validateRequired(const FieldDefinition &field,
                                            const std::optional<QString> &selected) const;
    std::optional<QString> validateDate(const FieldDefinition &field) const;

    // Opens the date picker for the field and stores the picked date.
    QCoro::Task<> pickDate(QString fieldKey);
    // The save button's action. A press while a save is under way is
    // ignored, so a double click never saves twice.
    QCoro::Task<> save();

    const QString &title() const { return m_title; }
    QString buttonText() const;
    const ValueMap &workingValues() const { return m_working; }
    const std::optional<QString> &errorText() const { return m_errorText; }
    bool saving() const { return m_saving; }
    // The control of a field (a QLineEdit, QPlainTextEdit, QComboBox, the
    // date button or the switch), for focus and tests.
    QWidget *control(const QString &fieldKey) const;
    // The message shown under the field's control; "" when none.
    QString messageOf(const QString &fieldKey) const;
    // The date the picker opens at for the field.
    QDate pickerStartDate(const QString &fieldKey) const;

Q_SIGNALS:
    // Emitted once, when the page closes: true after a successful save,
    // false when it was closed any other way.
    void finished(bool saved);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    struct FieldControl {
        FieldDefinition field;
        QWidget *box = nullptr;        // the fixed-width block of the field
        QWidget *input = nullptr;      // the control itself
        QLineEdit *line = nullptr;
        QPlainTextEdit *multi = nullptr;
        QComboBox *combo = nullptr;
        QPushButton *dateButton = nullptr;
        QLabel *dateText = nullptr;
        ToggleSwitch *toggle = nullptr;
        QLabel *message = nullptr;
        // A multiline box's text as given and as the box first showed it:
        // the box turns carriage returns, no-break and line separators into
        // plain line breaks and spaces, so an untouched box hands back the
        // text as given.
        QString givenText;
        QString shownText;
    };

    void buildPage();
    QWidget *buildField(const FieldDefinition &field);
    void buildTextControl(FieldControl &control, QBoxLayout *layout);
    void buildChoiceControl(FieldControl &control, QBoxLayout *layout);
    void buildRefControl(FieldControl &control, QBoxLayout *layout);
    void buildDateControl(FieldControl &control, QBoxLayout *layout);
    void buildToggleControl(FieldControl &control, QBoxLayout *layout);
    void showDate(FieldControl &control);
    void updateWidths();
    void applyTheme();
    // The message of the control's validator, or nothing.
    std::optional<QString> validate(const FieldControl &control) const;
    bool validateAll();
    // Checks the field again after a change, when it shows a message.
    void recheck(const QString &fieldKey);
    ValueMap enteredValues() const;
    QString controlText(const FieldControl &control) const;
    std::optional<QString> selectedValue(const FieldControl &control) const;
    void setMessage(FieldControl &control, const std::optional<QString> &message);
    void setErrorText(const QString &text);
    void startSave();
    void closePage(bool saved);
    FieldControl *controlFor(const QString &key);
    const FieldControl *controlFor(const QString &key) const;

    QString m_title;
    QString m_buttonLabel;
    RecordStore &m_store;
    std::vector<FieldDefinition> m_fields;
    const ValueMap m_initial;
    SaveOperation m_onSave;

    ValueMap m_working;
    std::optional<QString> m_errorText;
    bool m_saving = false;
    bool m_finished = false;

    std::vector<FieldControl> m_controls;
    QToolButton *m_closeButton = nullptr;
    QLabel *m_titleLabel = nullptr;
    QPushButton *m_saveButton = nullptr;
    QScrollArea *m_scroll = nullptr;
    QVBoxLayout *m_listLayout = nullptr;
    QWidget *m_banner = nullptr;
    WrapLayout *m_fieldsLayout = nullptr;
};

} // namespace kestrum
