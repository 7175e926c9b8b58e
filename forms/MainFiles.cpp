// The main window's files: picking and reading a pair, saving it, the
// caption, the question about unsaved changes, another layout.
#include <QCloseEvent>
#include <QComboBox>
#include <QFileInfo>
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>

#include "core/Error.h"
#include "core/SavePair.h"
#include "forms/AppSettings.h"
#include "forms/CommandLine.h"
#include "forms/FieldMarks.h"
#include "forms/FileFilters.h"
#include "forms/Main.h"
#include "forms/MainMenus.h"
#include "forms/PairBoxes.h"
#include "forms/Prompt.h"
#include "forms/QtText.h"
#include "forms/RecordLabelModel.h"
#include "forms/RecordTable.h"
#include "forms/RecordTableModel.h"
#include "forms/Unit2.h"

namespace corbelle {

void TMainForm::MarkSaved()
{
    m_session.MarkSaved();
    setWindowModified(false);
    emit HistoryChanged();
}

void TMainForm::MarkSavedAs(const QString& dataPath, const QString& indexPath)
{
    m_readDataPath = dataPath;
    m_readIndexPath = indexPath;
    m_pathBoxes->Set(dataPath, indexPath);
    ShowCaption();
    MarkSaved();
}

void TMainForm::ShowCaption()
{
    setWindowTitle(MainCaption(m_readDataPath));
    emit PairShown();
}

bool TMainForm::MaySetDocumentAside()
{
    if (!IsModified()) return true;
    switch (CurrentPrompt().AskUnsaved(this)) {
        case Prompt::UnsavedChoice::Save:
            return ShowSaveDialog();
        case Prompt::UnsavedChoice::Discard:
            return true;
        case Prompt::UnsavedChoice::Cancel:
            break;
    }
    return false;
}

bool TMainForm::ShowSaveDialog()
{
    return ShowSaveFile(
        m_session, m_readDataPath, m_readIndexPath,
        [this](const QString& data, const QString& index) { MarkSavedAs(data, index); }, this);
}

void TMainForm::btn1Click()
{
    Guarded(this, [&] {
        const QString path = ChooseFileToOpen(this, QStringLiteral("data"), kDataFileFilter);
        if (!path.isEmpty()) m_pathBoxes->PickedData(path);
    });
}

void TMainForm::btn2Click()
{
    Guarded(this, [&] {
        const QString path = ChooseFileToOpen(this, QStringLiteral("index"), kIndexFileFilter);
        if (!path.isEmpty()) m_pathBoxes->PickedIndex(path);
    });
}

void TMainForm::btn9Click()
{
    Guarded(this, [&] {
        if (!MaySetDocumentAside()) return;
        ReadPair();
    });
}

bool TMainForm::ReadPair()
{
    const QString dataPath = edt1->text();
    const QString indexPath = edt2->text();
    bool read = false;
    try {
        read = m_session.OpenPair(ToPath(dataPath), ToPath(indexPath), m_messages);
    } catch (...) {
        // Some blocks may be new: labels built from the old ones must go.
        m_recordModel->InvalidateLabels();
        m_pathBoxes->Set(m_readDataPath, m_readIndexPath);
        throw;
    }
    // A refused read leaves the document as it was: the boxes show its files.
    if (!read) {
        m_pathBoxes->Set(m_readDataPath, m_readIndexPath);
        return false;
    }
    m_readDataPath = dataPath;
    m_readIndexPath = indexPath;
    ShowCaption();
    MarkSaved();

    cbb1->setEnabled(true);
    btn10->setEnabled(true);
    cbb2->setEnabled(false);
    btn11->setEnabled(false);
    btn12->setEnabled(false);
    {
        const QSignalBlocker blocker(cbb1);
        cbb1->setCurrentIndex(0);
    }
    LastTypeIndex = -1;
    cbb1Change();
    return true;
}

void TMainForm::btn10Click()
{
    Guarded(this, [&] { ShowSaveDialog(); });
}

void TMainForm::OpenPair(const QString& dataPath, const QString& indexPath, const QString& missing,
                         const QString& layout)
{
    Guarded(this, [&] {
        if (!MaySetDocumentAside()) return;
        // A layout that is no longer there leaves the one in use.
        if (!layout.isEmpty() && layout != m_layoutPath && QFileInfo(layout).isFile())
            SetLayout(layout);
        edt1->setText(dataPath);
        edt2->setText(indexPath);
        if (!dataPath.isEmpty() && !indexPath.isEmpty())
            ReadPair();
        else if (!missing.isEmpty())
            CurrentPrompt().Message(this, MissingPairFileMessage(dataPath, indexPath, missing));
    });
}

void TMainForm::UseLayout(const QString& layout)
{
    Guarded(this, [&] {
        if (!MaySetDocumentAside()) return;
        const QString dataPath = m_readDataPath;
        const QString indexPath = m_readIndexPath;
        SetLayout(layout);
        if (!dataPath.isEmpty()) {
            edt1->setText(dataPath);
            edt2->setText(indexPath);
            if (ReadPair()) return;
        }
        ShowCaption();
    });
}

void TMainForm::SetLayout(const QString& layout)
{
    // Back to nothing read, under the new layout.
    ClearFieldList();
    m_recordModel->InvalidateLabels();
    FillRecordList(-1);
    m_readDataPath.clear();
    m_readIndexPath.clear();
    MarkSaved();
    FormCreate(layout);
}

bool TMainForm::ReplaceLayout(Document layout, const QString& layoutPath, QString& refusal)
{
    // Where the user is, to be found again under the new layout.
    const int t = CurrentType();
    const int k = CurrentRecord();
    const int view = CurrentView();
    const std::vector<int> marked = m_marks->Marked();
    // A table not made yet has no sort to keep.
    const int sortColumn = m_table ? m_table->Header()->sortIndicatorSection() : -1;
    const Qt::SortOrder sortOrder =
        m_table ? m_table->Header()->sortIndicatorOrder() : Qt::AscendingOrder;

    // The pair read with the new layout: a pair that does not fit leaves the
    // window as it was.
    RecordedMessages messages;
    bool taken = false;
    try {
        taken = m_session.ReplaceLayout(std::move(layout), ToPath(layoutPath), messages);
    } catch (const Error& e) {
        messages.Show(e.Text());
    }
    if (!taken) {
        refusal = FromGbk(messages.texts.empty() ? std::string() : messages.texts.front());
        return false;
    }
    m_layoutPath = layoutPath;
    m_recordModel->InvalidateLabels();
    {
        const QSignalBlocker blocker(cbb1);
        cbb1->clear();
        for (const std::string& name : Doc().TypeNames) cbb1->addItem(FromGbk(name));
        cbb1->setCurrentIndex(-1);
    }
    LastTypeIndex = -1;
    LastRecordIndex = -1;
    if (m_readDataPath.isEmpty()) {
        ShowNothingRead();
    } else if (Doc().HasType(t)) {
        {
            const QSignalBlocker blocker(cbb1);
            cbb1->setCurrentIndex(t);
        }
        cbb1Change();
        if (k > 0) ShowRecord(k);
        const int slotCount = m_marks->Count();
        for (const int f : marked)
            if (f < slotCount) m_marks->Set(f, true);
        // Model() shows the type in the table at once, so that the sort is not reset later.
        if (sortColumn >= 0 && sortColumn < m_table->Model()->columnCount())
            m_table->Header()->setSortIndicator(sortColumn, sortOrder);
    } else {
        {
            const QSignalBlocker blocker(cbb1);
            cbb1->setCurrentIndex(0);
        }
        cbb1Change();
    }
    ShowView(view);
    ShowCaption();
    MarkSaved();
    return true;
}

}  // namespace corbelle
