/*
 * Puts questions and messages to the user in modal boxes. Callers go through CurrentPrompt(),
 * which gives the object set by SetPrompt or, when there is none, a QtPrompt, so the boxes can be
 * replaced without touching the callers. The QtPrompt methods block until the user answers. File
 * filters arrive as captions and patterns separated by '|' and are turned into Qt's form on the
 * way to the dialogs. A cancelled question has an answer of its own: false, an empty path, Cancel
 * or -1.
 */
#include "forms/Prompt.h"

#include <QApplication>
#include <QFileDialog>
#include <QFontMetrics>
#include <QGridLayout>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStringList>
#include <algorithm>
#include <vector>

#include "forms/QtPrompt.h"

namespace corbelle {

namespace {

Prompt* g_prompt = nullptr;

QString Title()
{
    return QString::fromLatin1(kApplicationTitle);
}

// Room beside a caption for the frame's icon and its buttons.
constexpr int kFrameAllowance = 140;

// A short message ("赋值完成") makes a narrow box, whose caption the window
// manager would cut: the box is made at least as wide as its caption needs.
void FitCaption(QMessageBox& box)
{
    // The spacer below needs the box's grid; if the layout is of another kind, the box simply
    // keeps its own width.
    auto* grid = qobject_cast<QGridLayout*>(box.layout());
    if (grid == nullptr) return;
    const int width =
        QFontMetrics(QApplication::font()).horizontalAdvance(box.windowTitle()) + kFrameAllowance;
    // An item of no height in a new last row, across all columns: it widens the box without moving
    // its contents. A caption 60 pixels wide asks for 60 + 140 = 200. The layout owns the item.
    grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Minimum),
                  grid->rowCount(), 0, 1, grid->columnCount());
}

}  // namespace

Prompt& CurrentPrompt()
{
    static QtPrompt qtPrompt;
    return g_prompt ? *g_prompt : qtPrompt;
}

void SetPrompt(Prompt* prompt)
{
    // Only the pointer is kept: the object must outlive its use here, and null brings the Qt boxes
    // back.
    g_prompt = prompt;
}

QString ErrorBoxText(const QString& text)
{
    // Compares character codes: letters, digits and Chinese characters come after '.' and get a
    // full stop; '.', '!' and ')' do not.
    if (!text.isEmpty() && text.back() > QLatin1Char('.')) return text + QLatin1Char('.');
    return text;
}

QString QtFileFilter(const QString& filter)
{
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList filters;
    // Steps by caption and pattern; a last part without a partner is dropped. "Data|*.GRP;*.*"
    // becomes "Data (*.GRP *)".
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QStringList patterns = parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts);
        for (QString& pattern : patterns) {
            pattern = pattern.trimmed();
            // Read as a wildcard, "*.*" asks for a dot and would leave out names without one.
            if (pattern == QLatin1String("*.*")) pattern = QStringLiteral("*");
        }
        filters << parts[i] + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) +
                       QLatin1Char(')');
    }
    return filters.join(QStringLiteral(";;"));
}

void QtPrompt::Message(QWidget* parent, const QString& text)
{
    QMessageBox box(QMessageBox::NoIcon, Title(), text, QMessageBox::Ok, parent);
    // Paths and the layout's names may look like markup; the box shows them as they are.
    box.setTextFormat(Qt::PlainText);
    FitCaption(box);
    box.exec();
}

void QtPrompt::Inform(QWidget* parent, const QString& caption, const QString& text)
{
    QMessageBox box(QMessageBox::Information, caption, text, QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);
    FitCaption(box);
    box.exec();
}

void QtPrompt::ErrorBox(QWidget* parent, const QString& text)
{
    QMessageBox box(QMessageBox::Critical, Title(), text, QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);
    FitCaption(box);
    box.exec();
}

Prompt::InputAnswer QtPrompt::InputBox(QWidget* parent, const QString& caption,
                                       const QString& prompt, const QString& preset)
{
    QInputDialog dialog(parent);
    dialog.setInputMode(QInputDialog::TextInput);
    dialog.setWindowTitle(caption);
    dialog.setLabelText(prompt);
    // The prompt names a field of the layout: shown as it stands, never as markup.
    for (QLabel* label : dialog.findChildren<QLabel*>()) label->setTextFormat(Qt::PlainText);
    dialog.setTextValue(preset);
    if (dialog.exec() == QDialog::Accepted) return {true, dialog.textValue()};
    // On cancel the preset comes back with false, so the caller must look at the flag to tell this
    // from an unchanged text accepted.
    return {false, preset};
}

bool QtPrompt::Confirm(QWidget* parent, const QString& text, const QString& caption)
{
    QMessageBox box(QMessageBox::Information, caption, text, QMessageBox::Ok | QMessageBox::Cancel,
                    parent);
    FitCaption(box);
    // Escape or closing the box counts as Cancel, so only a press of OK gives true.
    return box.exec() == QMessageBox::Ok;
}

QString QtPrompt::OpenFileName(QWidget* parent, const QString& filter, const QString& dir)
{
    // The captions are shown as given: Qt would repeat each one's pattern.
    return QFileDialog::getOpenFileName(parent, QString(), dir, QtFileFilter(filter), nullptr,
                                        QFileDialog::HideNameFilterDetails);
}

QString QtPrompt::SaveFileName(QWidget* parent, const QString& filter, const QString& dir)
{
    // Built by hand because the static getSaveFileName has no way to set a default suffix.
    QFileDialog dialog(parent, QString(), dir, QtFileFilter(filter));
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // A name typed without an extension gets the first pattern's: "*.GRP" gives R2.GRP.
    const QString first = filter.section(QLatin1Char('|'), 1, 1);
    // Only a pattern with a single star gives a suffix: "*.GRP" gives "GRP", while "*.*" and
    // "*.GRP;*.IDX" have a second star and give none.
    if (first.startsWith(QLatin1String("*.")) && first.indexOf(QLatin1Char('*'), 1) < 0)
        dialog.setDefaultSuffix(first.mid(2));
    if (dialog.exec() != QDialog::Accepted) return {};
    return dialog.selectedFiles().value(0);
}

Prompt::UnsavedChoice QtPrompt::AskUnsaved(QWidget* parent)
{
    QMessageBox box(QMessageBox::Warning, Title(),
                    QStringLiteral("数据有未保存的修改。保存修改吗？"),
                    QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, parent);
    // Only the captions change; the buttons keep their standard codes, which the switch below
    // relies on.
    box.button(QMessageBox::Save)->setText(QStringLiteral("保存"));
    box.button(QMessageBox::Discard)->setText(QStringLiteral("不保存"));
    box.button(QMessageBox::Cancel)->setText(QStringLiteral("取消"));
    box.setDefaultButton(QMessageBox::Save);
    box.setEscapeButton(QMessageBox::Cancel);
    switch (box.exec()) {
        case QMessageBox::Save:
            return UnsavedChoice::Save;
        case QMessageBox::Discard:
            return UnsavedChoice::Discard;
        // Anything but a clear Save or Discard, Escape included, is Cancel, so unsaved data is not
        // given up by accident.
        default:
            return UnsavedChoice::Cancel;
    }
}

// Returns the position in `choices` of the button pressed, so the second of three gives 1, or -1
// for 取消 and Escape.
int QtPrompt::Choose(QWidget* parent, const QString& text, const QStringList& choices)
{
    QMessageBox box(QMessageBox::Question, Title(), text, QMessageBox::NoButton, parent);
    box.setTextFormat(Qt::PlainText);
    std::vector<QAbstractButton*> buttons;
    for (const QString& choice : choices)
        buttons.push_back(box.addButton(choice, QMessageBox::AcceptRole));
    QAbstractButton* cancel = box.addButton(QStringLiteral("取消"), QMessageBox::RejectRole);
    box.setEscapeButton(cancel);
    // Enter takes the first choice; with an empty list there is no front() to read.
    if (!buttons.empty()) box.setDefaultButton(qobject_cast<QPushButton*>(buttons.front()));
    FitCaption(box);
    box.exec();
    // For buttons added by hand the result of exec() does not say which was pressed, so the button
    // itself is looked up.
    const auto chosen = std::find(buttons.begin(), buttons.end(), box.clickedButton());
    return chosen == buttons.end() ? -1 : static_cast<int>(chosen - buttons.begin());
}

}  // namespace corbelle
