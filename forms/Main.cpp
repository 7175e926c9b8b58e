/*
 * Builds the main window and keeps its type box, record box and field list in step with the
 * document. The constructor lays out the panes, connects the handlers, reads the layout through
 * FormCreate and only then installs the menus and extra panes, which rely on a finished window.
 * Choosing a type runs cbb1Change, which refills the record box and rebuilds the field list;
 * choosing a record runs cbb2Change, which points the existing lines at the new record.
 * LastTypeIndex and LastRecordIndex hold what is shown, so repeated signals do no work, and signal
 * blockers keep refills from looking like choices by the user.
 */
#include "forms/Main.h"

#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QVBoxLayout>
#include <QtMath>
#include <algorithm>

#include "core/ChineseText.h"
#include "core/FieldCodec.h"
#include "core/FieldDisplay.h"
#include "core/Layout.h"
#include "core/LayoutSearch.h"
#include "core/SavePair.h"
#include "forms/AppSettings.h"
#include "forms/BytesPane.h"
#include "forms/ComparePane.h"
#include "forms/ExchangeMenus.h"
#include "forms/FieldList.h"
#include "forms/FieldMarks.h"
#include "forms/FindActions.h"
#include "forms/FirstUse.h"
#include "forms/FixedRowList.h"
#include "forms/LayoutCheckWindow.h"
#include "forms/MainHistory.h"
#include "forms/MainMenus.h"
#include "forms/PairBoxes.h"
#include "forms/Prompt.h"
#include "forms/QtText.h"
#include "forms/RecordFinder.h"
#include "forms/RecordLabelModel.h"
#include "forms/RecordTable.h"
#include "forms/TableEdits.h"
#include "forms/Unit2.h"
#include "forms/ValueScanPane.h"

namespace corbelle {

// Points at the window constructed last. The destructor clears it only if it still names the
// window being destroyed.
TMainForm* MainForm = nullptr;

namespace {

// The offset caption stands alone while no field is chosen and then becomes the prefix of the
// number: offset 36 reads "起始偏移：36". The description caption is instead replaced whole by the
// field's own description.
const QString kOffsetCaption = QStringLiteral("起始偏移：");
const QString kDescriptionCaption = QStringLiteral("描述");

// The object name repeats the member's name, so a widget can be found by it with findChild.
QPushButton* Button(QWidget* parent, const char* name, const QString& caption)
{
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(QLatin1String(name));
    return button;
}

QLineEdit* Edit(QWidget* parent, const char* name, const QString& text = {})
{
    auto* edit = new QLineEdit(text, parent);
    edit->setObjectName(QLatin1String(name));
    return edit;
}

// The width follows from 12 characters, not from the longest entry, so the box need not measure
// its entries and keeps its size when the layout or type changes.
QComboBox* DropDown(QWidget* parent, const char* name)
{
    auto* box = new QComboBox(parent);
    box->setObjectName(QLatin1String(name));
    box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    box->setMinimumContentsLength(12);
    return box;
}

}  // namespace

TMainForm::TMainForm(const QString& layoutPath, QWidget* parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(MainCaption({}));
    MainForm = this;

    auto* central = new QWidget(this);
    auto* centralLayout = new QVBoxLayout(central);
    centralLayout->setContentsMargins(0, 0, 0, 0);
    setCentralWidget(central);
    spl1 = new QSplitter(Qt::Vertical, central);
    spl1->setObjectName(QStringLiteral("spl1"));
    // Without this a pane could be dragged down to nothing and seem lost.
    spl1->setChildrenCollapsible(false);
    centralLayout->addWidget(spl1);
    spl1->addWidget(BuildPairRow(spl1));

    spl2 = new QSplitter(Qt::Horizontal, spl1);
    spl2->setObjectName(QStringLiteral("spl2"));
    spl2->setChildrenCollapsible(false);
    spl1->addWidget(spl2);
    // Extra height goes to the lower part and, by the same setting on spl2, extra width goes to
    // the record pane; the file row and command column keep their size.
    spl1->setStretchFactor(1, 1);
    QWidget* commands = BuildCommandColumn(spl2);
    spl2->addWidget(commands);
    spl2->addWidget(BuildRecordPane(spl2));
    spl2->setStretchFactor(1, 1);
    // Needs cbb2 from the pair row, and must come before ConnectHandlers, which connects the
    // finder made in here.
    BuildStatusBar();
    // Comes after all panes are built, because it measures the field list's font and asks the
    // window for its minimum size.
    FitFirstSize(commands->sizeHint().width());

    // Nothing is read yet; also what the window keeps when the layout fails.
    ShowNothingRead();
    ConnectHandlers();
    SetTabOrder();

    // The layout is read before the installers run. LayoutFollower, for one, takes the layout's
    // path in its constructor, since the signal emitted in here comes too early for it.
    FormCreate(layoutPath);
    InstallMenus(*this);
    InstallFindActions(*this);
    InstallCompareMenus(*this);
    InstallExchangeMenus(*this);
    InstallEditMenu(*this);
    InstallLayoutFollower(*this);
    InstallBytesPane(*this);
    InstallValueScan(*this);
}

// File buttons and paths along the top, the type and record boxes at the right.
QWidget* TMainForm::BuildPairRow(QWidget* parent)
{
    auto* top = new QWidget(parent);
    auto* topLayout = new QGridLayout(top);
    topLayout->setContentsMargins(8, 8, 8, 6);
    topLayout->setVerticalSpacing(3);
    btn1 = Button(top, "btn1", QStringLiteral("R*.GRP"));
    btn2 = Button(top, "btn2", QStringLiteral("R*.IDX"));
    edt1 = Edit(top, "edt1");
    edt2 = Edit(top, "edt2");
    edt1->setEnabled(false);
    edt2->setEnabled(false);
    edt1->setMinimumWidth(273);
    edt2->setMinimumWidth(273);
    m_pathBoxes = std::make_unique<PairBoxes>(edt1, edt2);
    btn9 = Button(top, "btn9", QStringLiteral("读取文件"));
    btn10 = Button(top, "btn10", QStringLiteral("保存修改"));
    btn11 = Button(top, "btn11", QStringLiteral("增加项目"));
    btn12 = Button(top, "btn12", QStringLiteral("删除项目"));
    cbb1 = DropDown(top, "cbb1");
    cbb2 = DropDown(top, "cbb2");
    topLayout->addWidget(btn1, 0, 0);
    topLayout->addWidget(btn2, 1, 0);
    topLayout->addWidget(edt1, 0, 1);
    topLayout->addWidget(edt2, 1, 1);
    topLayout->addWidget(btn9, 0, 2);
    topLayout->addWidget(btn10, 1, 2);
    topLayout->addWidget(btn11, 0, 3);
    topLayout->addWidget(btn12, 1, 3);
    // The empty fourth column takes up the spare width and so pushes the type and record boxes to
    // the right edge.
    topLayout->setColumnStretch(4, 1);
    topLayout->addWidget(cbb1, 0, 5);
    topLayout->addWidget(cbb2, 1, 5);
    return top;
}

// The command column: the check-mark buttons, the range and the batch.
QWidget* TMainForm::BuildCommandColumn(QWidget* parent)
{
    auto* left = new QWidget(parent);
    auto* leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(8, 6, 6, 6);
    leftLayout->setSpacing(2);
    btn3 = Button(left, "btn3", QStringLiteral("全选"));
    btn4 = Button(left, "btn4", QStringLiteral("全不选"));
    btn5 = Button(left, "btn5", QStringLiteral("反选"));
    leftLayout->addWidget(btn3);
    leftLayout->addWidget(btn4);
    leftLayout->addWidget(btn5);
    // The gaps give way on a short screen, so that the panes fit it.
    leftLayout->addItem(new QSpacerItem(0, 60, QSizePolicy::Minimum, QSizePolicy::Preferred));
    rb1 = new QRadioButton(QStringLiteral("当前项目"), left);
    rb1->setObjectName(QStringLiteral("rb1"));
    rb2 = new QRadioButton(QStringLiteral("指定范围"), left);
    rb2->setObjectName(QStringLiteral("rb2"));
    leftLayout->addWidget(rb1);
    leftLayout->addWidget(rb2);
    auto* range = new QGridLayout;
    lbl1 = new QLabel(QStringLiteral("From"), left);
    lbl1->setObjectName(QStringLiteral("lbl1"));
    lbl2 = new QLabel(QStringLiteral("To"), left);
    lbl2->setObjectName(QStringLiteral("lbl2"));
    edt4 = Edit(left, "edt4", QStringLiteral("0"));
    edt5 = Edit(left, "edt5", QStringLiteral("0"));
    range->setContentsMargins(8, 0, 0, 0);
    range->addWidget(lbl1, 0, 0);
    range->addWidget(edt4, 0, 1);
    range->addWidget(lbl2, 1, 0);
    range->addWidget(edt5, 1, 1);
    leftLayout->addLayout(range);
    leftLayout->addItem(new QSpacerItem(0, 8, QSizePolicy::Minimum, QSizePolicy::Preferred));
    cbb3 = new QComboBox(left);
    cbb3->setObjectName(QStringLiteral("cbb3"));
    cbb3->setEditable(true);
    // Text typed by the user stays in the edit line and is not added to the five operators.
    cbb3->setInsertPolicy(QComboBox::NoInsert);
    cbb3->addItems({QStringLiteral("＋"), QStringLiteral("－"), QStringLiteral("×"),
                    QStringLiteral("÷"), QStringLiteral("=")});
    cbb3->setCurrentIndex(0);
    edt3 = Edit(left, "edt3", QStringLiteral("0"));
    btn8 = Button(left, "btn8", QStringLiteral("赋值选中"));
    leftLayout->addWidget(cbb3);
    leftLayout->addWidget(edt3);
    leftLayout->addWidget(btn8);
    leftLayout->addStretch(1);
    // The column may grow 40 pixels past its natural width: with a hint of 120 the splitter stops
    // at 160, and the rest stays with the record pane.
    left->setMaximumWidth(left->sizeHint().width() + 40);
    return left;
}

// The field list, and beside it on a second tab the table of records.
QWidget* TMainForm::BuildRecordPane(QWidget* parent)
{
    tab1 = new QTabWidget(parent);
    tab1->setObjectName(QStringLiteral("tab1"));
    // One set of marks serves both views: the field lines and the table receive this same object,
    // so it must exist before either is made.
    m_marks = new FieldMarks(this);
    auto* fieldList = new FieldList(tab1);
    // Enter and F2 on the current line edit it, as a double-click does.
    fieldList->editRequested = [this] { chklst1DblClick(); };
    chklst1 = fieldList;
    chklst1->setObjectName(QStringLiteral("chklst1"));
    chklst1->setFont(FieldListFont());
    chklst1->setItemDelegate(new FieldLineDelegate(chklst1));
    // A changed mark calls for a repaint only; the line items keep a reference to the marks and
    // need not be rebuilt.
    connect(m_marks, &FieldMarks::Changed, chklst1, [this] { chklst1->viewport()->update(); });
    // The table is made when its tab is first shown: the window shows sooner.
    m_tablePage = new MadeWhenShown(tab1, [this](QWidget&) { (void)Table(); });
    // The page needs its layout before it is first shown, because Table() adds the table through
    // m_tablePage->layout().
    auto* tablePageLayout = new QVBoxLayout(m_tablePage);
    tablePageLayout->setContentsMargins(0, 0, 0, 0);
    auto* fieldPage = new QWidget(tab1);
    auto* fieldPageLayout = new QVBoxLayout(fieldPage);
    fieldPageLayout->setContentsMargins(0, 0, 0, 0);
    fieldPageLayout->setSpacing(2);
    edt7 = new FieldFilterBox(Doc(), chklst1, fieldPage);
    fieldPageLayout->addWidget(edt7);
    fieldPageLayout->addWidget(chklst1, 1);
    tab1->addTab(fieldPage, QStringLiteral("字段列表"));
    tab1->addTab(m_tablePage, QStringLiteral("表格"));
    return tab1;
}

// Makes the table on the first call and returns the same one afterwards. Code that only has to
// keep an existing table current tests m_table instead, as calling this would create it too early.
RecordTable* TMainForm::Table()
{
    if (m_table) return m_table;
    m_table = new RecordTable(Doc(), *m_marks, m_tablePage);
    m_tablePage->layout()->addWidget(m_table);
    // A record chosen in the table goes through the record box, so cbb2Change updates the field
    // list just as if the user had picked it there.
    connect(m_table, &RecordTable::recordChosen, cbb2, &QComboBox::setCurrentIndex);
    connect(m_table, &RecordTable::editRequested, this,
            [this](int k, int f) { Guarded(this, [&] { EditField(k, f); }); });
    connect(m_table, &RecordTable::pasteRequested, this, [this] {
        Guarded(this, [&] { PasteIntoTable(*this, QGuiApplication::clipboard()->text()); });
    });
    // Its place in the tab order, between the field list and the command column.
    setTabOrder(chklst1, m_table->edt6);
    setTabOrder(m_table->edt6, m_table->tbl1);
    setTabOrder(m_table->tbl1, btn3);
    // Run again because the table's controls did not exist before.
    NameAccessibly(*this);
    // A type may have been chosen before the table existed, and FillRecordList tells only a table
    // already made, so the new one catches up here.
    m_table->ShowType(CurrentType());
    return m_table;
}

// The offset and description panels, and the record box's model and finder
// whose progress bar stands at the bar's right.
void TMainForm::BuildStatusBar()
{
    stat1 = new QStatusBar(this);
    stat1->setObjectName(QStringLiteral("stat1"));
    statPanel0 = new QLabel(kOffsetCaption, stat1);
    statPanel0->setObjectName(QStringLiteral("statPanel0"));
    statPanel0->setMinimumWidth(100);
    statPanel1 = new QLabel(kDescriptionCaption, stat1);
    statPanel1->setObjectName(QStringLiteral("statPanel1"));
    statPanel1->setMinimumWidth(100);
    // A description from the layout is shown as it stands, never as markup.
    statPanel0->setTextFormat(Qt::PlainText);
    statPanel1->setTextFormat(Qt::PlainText);
    stat1->addWidget(statPanel0);
    stat1->addWidget(statPanel1, 1);
    setStatusBar(stat1);

    m_recordModel = new RecordLabelModel(Doc(), this);
    UseFixedRowList(cbb2);
    cbb2->setModel(m_recordModel);
    auto* recordBoxStyle = new ListPopupStyle;
    // QWidget::setStyle does not take ownership; as a child of the box the style is deleted
    // together with it.
    recordBoxStyle->setParent(cbb2);
    cbb2->setStyle(recordBoxStyle);
    m_finder = new RecordFinder(&Doc(), cbb2, this);
    stat1->addPermanentWidget(m_finder->Progress());
}

// Wide enough for three columns of reference lines with a 12-byte label
// (16 + 7 + 12 cells) and 600 pixels high, as far as the available screen
// allows: at a large scale factor the first window fits the screen, its
// status bar included, and the panes share what there is.
void TMainForm::FitFirstSize(int commandWidth)
{
    // With cells 8 pixels wide, a column takes 35 * 8 + 32 = 312. Three of them, a command column
    // of 150 and the margin of 24 make 1110 pixels; narrower results are raised to 859.
    const qreal cell = FieldLineDelegate::CellWidth(QFontMetricsF(chklst1->font()));
    QSize size(std::max(commandWidth + 3 * (qCeil(35 * cell) + 32) + 24, 859), 600);
    if (const QScreen* screen = this->screen()) {
        // Nine tenths of the available area leave space for the window frame. On 1000 x 600 the
        // room is 900 x 540, and a larger size is cut to that. The minimum size is bounded by the
        // room as well, so raising the size to it cannot push the window off the screen again.
        const QSize room = screen->availableGeometry().size() * 9 / 10;
        size = size.boundedTo(room).expandedTo(minimumSizeHint().boundedTo(room));
    }
    resize(size);
}

// Tab goes where the user works first: the type and record boxes, the field
// list (or the table), then the command column, then the file row.
void TMainForm::SetTabOrder()
{
    // The table's controls join the order when the table is made.
    QWidget* const order[] = {cbb1, cbb2, edt7, chklst1, btn3, btn4, btn5, rb1,   rb2,   edt4,
                              edt5, cbb3, edt3, btn8,    btn1, btn2, btn9, btn10, btn11, btn12};
    // setTabOrder links two widgets at a time, so each is chained to the one before it. The pairs
    // must run from first to last, as a later call can undo an earlier link.
    for (std::size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);
}

void TMainForm::ConnectHandlers()
{
    connect(btn1, &QPushButton::clicked, this, &TMainForm::btn1Click);
    connect(btn2, &QPushButton::clicked, this, &TMainForm::btn2Click);
    connect(btn9, &QPushButton::clicked, this, &TMainForm::btn9Click);
    connect(btn10, &QPushButton::clicked, this, &TMainForm::btn10Click);
    connect(btn11, &QPushButton::clicked, this, &TMainForm::btn11Click);
    connect(btn12, &QPushButton::clicked, this, &TMainForm::btn12Click);
    connect(btn3, &QPushButton::clicked, this, &TMainForm::btn3Click);
    connect(btn4, &QPushButton::clicked, this, &TMainForm::btn4Click);
    connect(btn5, &QPushButton::clicked, this, &TMainForm::btn5Click);
    connect(btn8, &QPushButton::clicked, this, &TMainForm::btn8Click);
    // `clicked` fires for the user only, so the setChecked call in ShowNothingRead does not run
    // this handler.
    connect(rb1, &QRadioButton::clicked, this, &TMainForm::rb1Click);
    connect(rb2, &QRadioButton::clicked, this, &TMainForm::rb2Click);
    connect(cbb1, &QComboBox::currentIndexChanged, this, &TMainForm::cbb1Change);
    connect(cbb2, &QComboBox::currentIndexChanged, this, &TMainForm::cbb2Change);
    // Two signals feed the same handler: currentRowChanged covers the keyboard and selection by
    // code, while itemClicked covers a click on the row that is already current, which changes no
    // row but should still fill the status panels.
    connect(chklst1, &QListWidget::itemClicked, this, &TMainForm::chklst1Click);
    connect(chklst1, &QListWidget::currentRowChanged, this, &TMainForm::chklst1Click);
    connect(chklst1, &QListWidget::currentRowChanged, this, &TMainForm::FieldChosen);
    connect(chklst1, &QListWidget::itemDoubleClicked, this, &TMainForm::chklst1DblClick);
    connect(tab1, &QTabWidget::currentChanged, this, &TMainForm::ViewChanged);
    connect(m_finder, &RecordFinder::NothingFound, this,
            [this](const QString& message) { ShowStatus(message); });
}

TMainForm::~TMainForm()
{
    // A window constructed later may have taken the pointer over, and it must keep it.
    if (MainForm == this) MainForm = nullptr;
    // The document dies before the child widgets: the table must not ask it
    // for headers while they hide.
    if (m_table) m_table->ShowType(-1);
}

// Leaves the range boxes disabled and the current-record choice set, matching a state in which
// there is no record to work on. The buttons for reading files stay usable.
void TMainForm::ShowNothingRead()
{
    cbb1->setEnabled(false);
    cbb2->setEnabled(false);
    btn10->setEnabled(false);
    btn11->setEnabled(false);
    btn12->setEnabled(false);
    rb1->setChecked(true);
    edt4->setEnabled(false);
    edt5->setEnabled(false);
}

// Reads the layout and fills the type box without choosing a type. If reading fails, the rest of
// the guarded block is skipped and the boxes stay as ShowNothingRead left them in the constructor.
void TMainForm::FormCreate(const QString& layoutPath)
{
    Guarded(this, [&] {
        // An unreadable layout is named in the message, with every path looked at.
        try {
            (void)m_session.ReadLayout(CurrentLayoutPlaces(ToPath(layoutPath)), m_messages);
        } catch (...) {
            // The path is kept on failure too, so the window can still say which layout it tried.
            m_layoutPath = FromPath(m_session.LayoutPath());
            throw;
        }
        m_layoutPath = FromPath(m_session.LayoutPath());
        emit HistoryChanged();
        {
            // A combo box selects its first entry by itself when filled, which would run
            // cbb1Change for type 0. The blocker holds that back until the index is -1 again.
            const QSignalBlocker blocker(cbb1);
            cbb1->clear();
            for (const std::string& name : Doc().TypeNames) cbb1->addItem(FromGbk(name));
            cbb1->setCurrentIndex(-1);
        }
        // Both are set to -1 so that the next choice, even of type 0 or record 0, counts as a
        // change.
        LastTypeIndex = -1;
        LastRecordIndex = -1;
        ShowNothingRead();
    });
    // Stands outside the guard, so listeners hear of a failed reading as well as a successful one.
    emit LayoutRead();
}

void TMainForm::closeEvent(QCloseEvent* event)
{
    // Starts as false, so an error raised while asking about unsaved edits keeps the window open
    // instead of losing them.
    bool mayClose = false;
    Guarded(this, [&] { mayClose = MaySetDocumentAside(); });
    if (mayClose)
        event->accept();
    else
        event->ignore();
}

// Moves the record box, the table if there is one, and the finder to type `t` together, leaving no
// record chosen. The caller must then choose one and set LastRecordIndex itself, because
// cbb2Change does not hear of anything done in here.
void TMainForm::FillRecordList(int t)
{
    const QSignalBlocker blocker(cbb2);
    m_recordModel->Reset(t);
    cbb2->setCurrentIndex(-1);
    if (m_table) m_table->ShowType(t);
    m_finder->Reset(t);
}

void TMainForm::ClearFieldList()
{
    chklst1->clear();
    m_marks->Reset(0);
}

// Builds one line per field from nothing and starts with fresh marks, as needed when the type
// changes. For an unknown type, a type without records or a negative record, the list is left
// empty.
void TMainForm::ShowFieldList(int t, int k)
{
    ClearFieldList();
    if (!Doc().HasType(t) || Doc().RecordCounts[t] <= 0 || k < 0) return;
    // Must come before updates are switched off: if it raises, the list would otherwise stay
    // frozen.
    OpenLineConverters(t);
    const int slotCount = static_cast<int>(Doc().FieldTables[t].size());
    chklst1->setUpdatesEnabled(false);
    m_marks->Reset(slotCount);
    for (int f = 0; f < slotCount; ++f)
        chklst1->addItem(new FieldLineItem(Doc(), *m_marks, t, k, f));
    static_cast<FieldList*>(chklst1)->LinesChanged();
    chklst1->setUpdatesEnabled(true);
    edt7->Apply(t);
    emit FieldListShown(t, k);
}

// Moves the existing lines to another record of the same type, so that the marks, the current row
// and the scroll position survive. Another type needs ShowFieldList even when it has equally many
// fields, since the marks and the filter belong to the old one.
void TMainForm::RefreshFieldList(int t, int k)
{
    if (!Doc().HasType(t) || Doc().RecordCounts[t] < 1 || k < 0) {
        ClearFieldList();
        return;
    }
    const int slotCount = static_cast<int>(Doc().FieldTables[t].size());
    // Happens, for instance, when the first record is added to an empty type: the list has 0 lines
    // while the type has 30 fields, so it is built in full.
    if (chklst1->count() != slotCount) {
        ShowFieldList(t, k);
        return;
    }
    OpenLineConverters(t);
    for (int f = 0; f < slotCount; ++f) {
        // A line of another kind cannot fetch its text when painted, so its text is set now.
        if (auto* item = dynamic_cast<FieldLineItem*>(chklst1->item(f)))
            item->ShowRecord(t, k);
        else
            chklst1->item(f)->setText(FromGbk(FieldLine(Doc(), t, k, f)));
    }
    static_cast<FieldList*>(chklst1)->LinesChanged();
    chklst1->viewport()->update();
    emit FieldListShown(t, k);
}

// The lines are built while the list paints, where an error cannot be shown:
// a converter that cannot be opened must fail here, under the caller's guard.
void TMainForm::OpenLineConverters(int t) const
{
    const auto& fields = Doc().FieldTables[t];
    // A type with neither text nor reference fields needs no conversion, so it can be shown even
    // where the converters cannot be opened.
    if (std::any_of(fields.begin(), fields.end(),
                    [](const TInfo& d) { return Kind(d).IsText() || Kind(d).IsReference(); }))
        (void)ToSimplifiedGbk({});  // opens the converters, or raises
}

void TMainForm::cbb1Change()
{
    Guarded(this, [&] {
        const int t = cbb1->currentIndex();
        // The same index again would rebuild the list and lose the marks for nothing.
        if (t == LastTypeIndex) return;
        // The panels still describe a field of the former type, so they go back to their bare
        // captions.
        statPanel0->setText(kOffsetCaption);
        statPanel1->setText(kDescriptionCaption);
        LastTypeIndex = t;
        FillRecordList(t);
        // Type 0 is shown through its record 0 only and keeps its record count.
        const bool otherType = Doc().HasType(t) && t != 0;
        cbb2->setEnabled(otherType);
        btn11->setEnabled(otherType);
        btn12->setEnabled(otherType);
        if (cbb2->count() == 0) {
            // No record is shown, so the first record added must count as a change.
            LastRecordIndex = -1;
            ClearFieldList();
            return;
        }
        {
            // Blocked because cbb2Change would refresh lines that still belong to the former type.
            // The two steps below do its work instead, with a full rebuild.
            const QSignalBlocker blocker(cbb2);
            cbb2->setCurrentIndex(0);
        }
        LastRecordIndex = 0;
        ShowFieldList(t, 0);
    });
}

void TMainForm::cbb2Change()
{
    Guarded(this, [&] {
        const int k = cbb2->currentIndex();
        // After a change of type LastRecordIndex is already 0, so choosing record 0 again does
        // nothing. An index of -1 passes on to RefreshFieldList, which then clears the list.
        if (k == LastRecordIndex) return;
        LastRecordIndex = k;
        RefreshFieldList(cbb1->currentIndex(), k);
    });
}

void TMainForm::chklst1Click()
{
    Guarded(this, [&] {
        const int f = chklst1->currentRow();
        const int t = cbb1->currentIndex();
        // Clearing the list makes the current row -1 and also ends up here; the panels are then
        // left alone.
        if (f < 0 || !Doc().HasField(t, f)) return;
        const TInfo& d = Doc().FieldTables[t][f];
        statPanel0->setText(kOffsetCaption + QString::number(d.Offset));
        statPanel1->setText(FromGbk(d.Description));
    });
}

}  // namespace corbelle
