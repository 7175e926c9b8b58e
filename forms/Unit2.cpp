/*
 * Runs the modal save dialog, which writes the edited pair either over the files read or into two
 * new ones. ShowSaveFile lends the dialog a session and a callback for one run of exec(), and the
 * OK handler does the save with them while the dialog is still open. The radio buttons decide
 * which pair of path boxes is read. The dialog object outlives each run, so what belongs to one
 * opening is set before exec() and dropped after it.
 */
#include "forms/Unit2.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "core/Layout.h"
#include "core/SavePair.h"
#include "forms/AppSettings.h"
#include "forms/FileFilters.h"
#include "forms/FirstUse.h"
#include "forms/PairBoxes.h"
#include "forms/Prompt.h"
#include "forms/QtText.h"

namespace corbelle {

// The one shared dialog. The destructor clears this pointer, so a dialog deleted along with its
// parent is not used again by the next call.
TFormSaveFile* FormSaveFile = nullptr;

namespace {

}  // namespace

TFormSaveFile::TFormSaveFile(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FormSaveFile"));
    setWindowTitle(QStringLiteral("保存文件"));
    setModal(true);

    auto named = [](auto* widget, const char* name) {
        widget->setObjectName(QLatin1String(name));
        return widget;
    };
    rb1 = named(new QRadioButton(QStringLiteral("覆盖原文件"), this), "rb1");
    edt1 = named(new QLineEdit(this), "edt1");
    edt2 = named(new QLineEdit(this), "edt2");
    rb2 = named(new QRadioButton(QStringLiteral("保存新文件"), this), "rb2");
    btn1 = named(new QPushButton(QStringLiteral("R*.GRP"), this), "btn1");
    edt3 = named(new QLineEdit(this), "edt3");
    btn2 = named(new QPushButton(QStringLiteral("R*.IDX"), this), "btn2");
    edt4 = named(new QLineEdit(this), "edt4");
    btn3 = named(new QPushButton(QStringLiteral("确定"), this), "btn3");
    btn4 = named(new QPushButton(QStringLiteral("取消"), this), "btn4");
    edt1->setMinimumWidth(305);
    // Takes both boxes of the new pair, so it has to come after they are created. As a member it
    // is destroyed before the base class deletes the child boxes.
    m_newPaths = std::make_unique<PairBoxes>(edt3, edt4);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(rb1);
    auto* readPaths = new QVBoxLayout;
    readPaths->setContentsMargins(8, 0, 0, 0);
    readPaths->addWidget(edt1);
    readPaths->addWidget(edt2);
    layout->addLayout(readPaths);
    layout->addSpacing(8);
    layout->addWidget(rb2);
    auto* newPaths = new QGridLayout;
    newPaths->setContentsMargins(8, 0, 0, 0);
    newPaths->addWidget(btn1, 0, 0);
    newPaths->addWidget(edt3, 0, 1);
    newPaths->addWidget(btn2, 1, 0);
    newPaths->addWidget(edt4, 1, 1);
    layout->addLayout(newPaths);
    layout->addSpacing(12);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btn3);
    buttons->addWidget(btn4);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    // The dialog takes the size its layout asks for and cannot be resized; the minimum width of
    // edt1 is what keeps room for long paths.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // setChecked does not emit clicked, and nothing is connected yet, so rb1Click is called by
    // hand to bring the new-file boxes in line with the first mode.
    rb1->setChecked(true);
    // The read paths are for display: these two boxes stay disabled in both modes, though
    // btn3Click takes its paths from them when overwriting.
    edt1->setEnabled(false);
    edt2->setEnabled(false);
    rb1Click();

    connect(rb1, &QRadioButton::clicked, this, &TFormSaveFile::rb1Click);
    connect(rb2, &QRadioButton::clicked, this, &TFormSaveFile::rb1Click);
    connect(btn1, &QPushButton::clicked, this, &TFormSaveFile::btn1Click);
    connect(btn2, &QPushButton::clicked, this, &TFormSaveFile::btn2Click);
    connect(btn3, &QPushButton::clicked, this, &TFormSaveFile::btn3Click);
    connect(btn4, &QPushButton::clicked, this, &TFormSaveFile::btn4Click);
}

TFormSaveFile::~TFormSaveFile()
{
    if (FormSaveFile == this) FormSaveFile = nullptr;
}

bool TFormSaveFile::ShowSaveFile(EditSession& session, const QString& dataPath,
                                 const QString& indexPath, TFormSaveFile::SavedCallback saved)
{
    m_session = &session;
    m_saved = std::move(saved);
    edt1->setText(dataPath);
    edt2->setText(indexPath);
    // Left over from the last opening otherwise: a cancelled dialog would then report the save
    // before it.
    m_written = false;
    btn3->setDefault(true);
    exec();
    // Session and callback are borrowed for this run alone; keeping them could leave the reused
    // dialog pointing at objects that are gone by the next opening.
    m_session = nullptr;
    m_saved = nullptr;
    // The flag is answered rather than the result of exec(), because the pair may be written and
    // the dialog still be closed with 取消, for instance after the callback threw.
    return m_written;
}

void TFormSaveFile::rb1Click()
{
    // Both radio buttons lead here. They exclude each other, so the state of rb1 alone tells the
    // mode.
    const bool newFiles = !rb1->isChecked();
    btn1->setEnabled(newFiles);
    btn2->setEnabled(newFiles);
    edt3->setEnabled(newFiles);
    edt4->setEnabled(newFiles);
}

void TFormSaveFile::btn1Click()
{
    Guarded(this, [&] {
        const QString path = ChooseFileToSave(this, QStringLiteral("save-data"), kDataFileFilter);
        // An empty path counts as no choice and leaves the boxes as they are. A chosen one goes
        // through PairBoxes, which holds both boxes, instead of being set in edt3 directly.
        if (!path.isEmpty())
            m_newPaths->PickedData(WithDefaultSuffix(path, QStringLiteral(".GRP")));
    });
}

void TFormSaveFile::btn2Click()
{
    Guarded(this, [&] {
        const QString path = ChooseFileToSave(this, QStringLiteral("save-index"), kIndexFileFilter);
        if (!path.isEmpty())
            m_newPaths->PickedIndex(WithDefaultSuffix(path, QStringLiteral(".IDX")));
    });
}

void TFormSaveFile::btn3Click()
{
    Guarded(this, [&] {
        // Paths are taken from the boxes at the moment of the click, so typed and picked names
        // count alike.
        const bool overwrite = rb1->isChecked();
        const QString dataPath = overwrite ? edt1->text() : edt3->text();
        const QString indexPath = overwrite ? edt2->text() : edt4->text();
        // One new file named and the other not: say which box is empty
        // before anything is written.
        if (!overwrite && dataPath.isEmpty() != indexPath.isEmpty()) {
            CurrentPrompt().Message(
                this, indexPath.isEmpty()
                          ? QStringLiteral("没有保存：“保存新文件”的索引文件框（R*.IDX）是空的，"
                                           "请先选择或填写新的索引文件")
                          : QStringLiteral("没有保存：“保存新文件”的数据文件框（R*.GRP）是空的，"
                                           "请先选择或填写新的数据文件"));
            return;
        }
        // The question about changed files is asked from inside Save, through the callback. An
        // exception from Save skips everything below: no callback, no "done" message, and the
        // dialog stays open for another try.
        const SaveOutcome outcome = m_session->Save(
            {ToPath(dataPath), ToPath(indexPath), nullptr, [this] {
                 return CurrentPrompt().Confirm(
                     this, QStringLiteral("存档文件在读取之后已被其他程序修改。仍要覆盖它吗？"),
                     QStringLiteral("保存"));
             }});
        // Set right after Save returns, before the warnings and the callback, so that trouble in
        // those cannot hide that the files were written.
        m_written = true;
        // The pair is written; what went wrong after is said before the "done".
        for (const std::string& warning : outcome.warnings)
            CurrentPrompt().Message(this, FromGbk(warning));
        // The files written: after a save into new files the window works on those.
        if (m_saved) m_saved(dataPath, indexPath);
        CurrentPrompt().Message(this, QStringLiteral("保存完成"));
        accept();
    });
}

void TFormSaveFile::btn4Click()
{
    reject();
}

bool ShowSaveFile(EditSession& session, const QString& dataPath, const QString& indexPath,
                  TFormSaveFile::SavedCallback saved, QWidget* parent)
{
    return MadeOnFirstUse(FormSaveFile, parent)
        .ShowSaveFile(session, dataPath, indexPath, std::move(saved));
}

}  // namespace corbelle
