#pragma once

#include <QMainWindow>
#include <QString>
#include <memory>

#include "core/Document.h"
#include "core/EditSession.h"
#include "core/SavePair.h"
#include "forms/PromptMessages.h"

class QCheckBox;
class QColor;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QSplitter;
class QStatusBar;
class QTabWidget;

namespace corbelle {

class FieldMarks;
class PairBoxes;
class RecordLabelModel;
class FieldFilterBox;
class RecordFinder;
class RecordTable;

// The main window: reads the layout at creation, reads and saves the pair,
// browses types and records, and runs the editing commands.
class TMainForm : public QMainWindow {
    Q_OBJECT

public:
    // Reads the layout from `layoutPath`, or the one the layout search finds when empty.
    explicit TMainForm(const QString& layoutPath = {}, QWidget* parent = nullptr);
    ~TMainForm() override;

    // The document is read here and changed only through the session's edits.
    const Document& Doc() const { return m_session.Doc(); }
    EditSession& Session() { return m_session; }

    // The paths of the last successful read; the save dialog writes over these.
    const QString& ReadDataPath() const { return m_readDataPath; }
    const QString& ReadIndexPath() const { return m_readIndexPath; }

    // The document as written: the history's current position is the saved one.
    void MarkSaved();
    // A save into other files: the window works on those from now on (path
    // boxes, caption, the next save's default).
    void MarkSavedAs(const QString& dataPath, const QString& indexPath);
    // Modified follows the history: not at the position last saved or read.
    bool IsModified() const { return m_session.IsModified(); }

    // Where the core's plain messages go: message boxes over this window.
    Messages& UserMessages() { return m_messages; }
    // The record box builds its labels on demand; call after records were
    // edited in place (a label field written) so that it builds them afresh.
    void InvalidateLabels();

    // The layout read at creation or chosen since.
    const QString& LayoutPath() const { return m_layoutPath; }
    // Asks about unsaved changes, then reads the pair, with `layout` when it
    // is given and there (a recent pair). With one path empty, fills in the
    // other box and says that `missing` was not found (MainFiles.cpp).
    void OpenPair(const QString& dataPath, const QString& indexPath, const QString& missing = {},
                  const QString& layout = {});
    // Asks about unsaved changes, reads `layout` and then the open pair again
    // with it; a pair that does not fit it is closed (MainFiles.cpp).
    void UseLayout(const QString& layout);
    // Takes `layout`, the tables of the layout at `layoutPath` as just read
    // again, and reads the open pair again with it, keeping the type, the
    // record, the view, the check marks and the table's sort where they
    // still exist; the history starts afresh. When the pair does not fit the
    // new layout, nothing changes and false is answered with the reading's
    // message in `refusal` (MainFiles.cpp).
    bool ReplaceLayout(Document layout, const QString& layoutPath, QString& refusal);
    // Asks about unsaved changes; false when the user cancelled.
    bool MaySetDocumentAside();

    // After an edit made through Session() (MainEdit.cpp): its message or
    // refusal shown, the modified mark and the menus brought up to date, the
    // lines redrawn when the edit touched the record shown. `failure`
    // replaces an error's own text where the handler has a guard text of its own.
    // `hint`, when given, is a line of the window's own under a refusal's
    // text: what the field or the range takes.
    void ShowEdit(const EditOutcome& outcome, const QString& failure = {},
                  const QString& hint = {});

    // Where the user is, for the window's feature files (the compare pane,
    // finding, the table's edits, export and import): they read and move it
    // through these, never through the controls (MainPlace.cpp).
    // The type shown, -1 while nothing is read.
    [[nodiscard]] int CurrentType() const;
    // The record shown, -1 when none.
    [[nodiscard]] int CurrentRecord() const;
    // Chooses type t as the user does: the record box and the field list follow.
    void ShowType(int t);
    // Chooses record k of the type shown as the user does.
    void ShowRecord(int k);
    // Whether the user may choose another record: a pair read, a type other than 0.
    [[nodiscard]] bool CanChooseRecord() const;
    // The record box takes the keyboard, its text selected (查找).
    void FocusRecordBox();
    // Selects line f of the field list, as a click on it does, and the
    // record's cell of field f in the table when the table is shown.
    void SelectField(int f);
    // Edits field f of record k of the type shown as a double-click on its
    // line does, after showing the record.
    void EditField(int k, int f);
    // The check marks of the shown type's fields, which the batch assignment uses.
    FieldMarks& Marks() { return *m_marks; }
    // Line f of the field list stands out with `tip` as its tooltip (a
    // comparison's difference); ClearFieldHighlights takes every one away.
    void HighlightField(int f, const QColor& colour, const QString& tip);
    void ClearFieldHighlights();
    // The record box drawn again: its entries' decoration changed.
    void RedrawRecordBox();
    // A pair is read and may be saved (保存修改 is enabled).
    [[nodiscard]] bool CanSave() const;
    // A passing message in the status bar, or a lasting widget at its right.
    void ShowStatus(const QString& text, int milliseconds = 10000);
    void AddStatusWidget(QWidget* widget);
    // What the right pane shows: kFieldListView, kTableView or kBytesView.
    static constexpr int kFieldListView = 0;
    static constexpr int kTableView = 1;
    static constexpr int kBytesView = 2;
    // Adds a view to the right pane after those there (MainPlace.cpp).
    void AddView(QWidget* page, const QString& title);
    [[nodiscard]] int CurrentView() const;
    void ShowView(int view);

    void FillRecordList(int t);
    void ShowFieldList(int t, int k);
    void RefreshFieldList(int t, int k);
    // The table of records: made when its tab is first shown or on this call.
    RecordTable* Table();
    RecordFinder* Finder() const { return m_finder; }
    RecordLabelModel* RecordModel() const { return m_recordModel; }

    int LastTypeIndex = -1;
    int LastRecordIndex = -1;

    // Controls, named as the user and the tests know them.
    QSplitter* spl1 = nullptr;
    QSplitter* spl2 = nullptr;
    QPushButton* btn1 = nullptr;
    QPushButton* btn2 = nullptr;
    QLineEdit* edt1 = nullptr;
    QLineEdit* edt2 = nullptr;
    QPushButton* btn9 = nullptr;
    QPushButton* btn10 = nullptr;
    QPushButton* btn11 = nullptr;
    QPushButton* btn12 = nullptr;
    QComboBox* cbb1 = nullptr;
    QComboBox* cbb2 = nullptr;
    QPushButton* btn3 = nullptr;
    QPushButton* btn4 = nullptr;
    QPushButton* btn5 = nullptr;
    QRadioButton* rb1 = nullptr;
    QRadioButton* rb2 = nullptr;
    QLabel* lbl1 = nullptr;
    QLineEdit* edt4 = nullptr;
    QLabel* lbl2 = nullptr;
    QLineEdit* edt5 = nullptr;
    QComboBox* cbb3 = nullptr;
    QLineEdit* edt3 = nullptr;
    QPushButton* btn8 = nullptr;
    QTabWidget* tab1 = nullptr;      // 字段列表 and 表格
    FieldFilterBox* edt7 = nullptr;  // narrows the field list by name
    QListWidget* chklst1 = nullptr;
    QStatusBar* stat1 = nullptr;
    QLabel* statPanel0 = nullptr;
    QLabel* statPanel1 = nullptr;

public slots:
    // Files (MainFiles.cpp).
    void btn1Click();
    void btn2Click();
    void btn9Click();
    void btn10Click();
    // Browsing (Main.cpp).
    void cbb1Change();
    void cbb2Change();
    void chklst1Click();

    // Editing commands (MainEdit.cpp).
    void chklst1DblClick();
    void btn3Click();
    void btn4Click();
    void btn5Click();
    void rb1Click();
    void rb2Click();
    void btn8Click();
    void btn11Click();
    void btn12Click();
    // 撤销 and 重做 (MainHistory.cpp).
    void UndoClick();
    void RedoClick();

signals:
    // The files the window works on changed: a pair read or saved as new
    // files, or nothing read any more.
    void PairShown();
    // The field list shows record k of type t afresh (ShowFieldList, RefreshFieldList).
    void FieldListShown(int t, int k);
    // The current line of the field list is now line f (-1: none).
    void FieldChosen(int f);
    // The document was changed: an edit, an undo or a redo, and what it touched.
    void DocumentEdited(const corbelle::EditChange& change);
    // The history changed: an edit, an undo or redo, a save, a read.
    void HistoryChanged();
    // The right pane shows another view (kFieldListView, kTableView).
    void ViewChanged(int view);
    // A layout was read (at creation, or chosen with 选择布局…), whether or
    // not it read whole; LayoutPath() names it.
    void LayoutRead();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    // The window's parts as the constructor builds them (Main.cpp).
    QWidget* BuildPairRow(QWidget* parent);
    QWidget* BuildCommandColumn(QWidget* parent);
    QWidget* BuildRecordPane(QWidget* parent);
    void BuildStatusBar();
    void FitFirstSize(int commandWidth);
    void ConnectHandlers();
    void SetTabOrder();

    void FormCreate(const QString& layoutPath);
    // Nothing read any more, and `layout` read in place of the one in use.
    void SetLayout(const QString& layout);
    // Reads the pair named in the path boxes; false when it was refused.
    bool ReadPair();
    // The controls' state before any pair is read.
    void ShowNothingRead();
    // The save dialog over the pair that was read; true when it was written.
    bool ShowSaveDialog();
    void OpenLineConverters(int t) const;
    // The line the window adds under a refusal that leaves the user stuck:
    // the records a range may name, the bytes field f of type t holds.
    [[nodiscard]] QString RefusalHint(const EditOutcome& outcome, int t, int f = -1) const;
    // Empties the field list and its marks.
    void ClearFieldList();
    // The double-click edit of field f of record k of type t.
    void EditRecordField(int t, int k, int f);
    void ShowHistoryStep(const EditOutcome& outcome, const QString& verb);
    // The labels an edit may have changed built afresh: the records it names
    // when they are the shown type's, all of them otherwise.
    void InvalidateLabelsOf(const EditChange& change);

    // The caption: the data file and the mark before "Tavinor", or
    // "Tavinor" alone while nothing is read.
    void ShowCaption();

    EditSession m_session;
    PromptMessages m_messages{this};
    std::unique_ptr<PairBoxes> m_pathBoxes;
    RecordLabelModel* m_recordModel = nullptr;
    RecordTable* m_table = nullptr;
    QWidget* m_tablePage = nullptr;
    RecordFinder* m_finder = nullptr;
    FieldMarks* m_marks = nullptr;
    QString m_readDataPath;
    QString m_readIndexPath;
    QString m_layoutPath;
};

extern TMainForm* MainForm;

}  // namespace corbelle
