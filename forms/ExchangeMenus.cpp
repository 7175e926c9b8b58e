// 文件 → 导出当前类…, 导出当前项目… and 导入…: the window asks for the file and
// shows what the exchange did.
#include "forms/ExchangeMenus.h"

#include <QAction>
#include <QFileInfo>
#include <QMenu>
#include <algorithm>
#include <vector>

#include "core/Exchange.h"
#include "core/ExchangeFiles.h"
#include "forms/AppSettings.h"
#include "forms/FileFilters.h"
#include "forms/Main.h"
#include "forms/MainMenus.h"
#include "forms/Prompt.h"
#include "forms/QtText.h"

namespace corbelle {

namespace {

void Export(TMainForm& window, bool recordOnly)
{
    if (!RequirePair(window)) return;
    const int t = window.CurrentType();
    const int k = recordOnly ? window.CurrentRecord() : -1;
    // The type, and for a single record the record too, must exist in the document; otherwise the
    // command ends without a message.
    if (!window.Doc().HasType(t) || (recordOnly && !window.Doc().HasRecord(t, k))) return;
    const QString path = ChooseFileToSave(&window, QStringLiteral("export"), kExchangeFileFilter,
                                          QFileInfo(window.ReadDataPath()).absolutePath());
    if (path.isEmpty()) return;
    ExportRequest request;
    request.type = t;
    // Left unset when the whole type is exported.
    if (recordOnly) request.records = std::vector<int>{k};
    request.format = ExchangeFormatOf(ToPath(path));
    ExportToFile(window.Doc(), request, ToPath(path),
                 {ToPath(window.ReadDataPath()), ToPath(window.ReadIndexPath())});
    // Reached only when ExportToFile returns; an exception goes past it to Guarded.
    CurrentPrompt().Message(&window, QStringLiteral("导出完成"));
}

// Works in two steps: PlanImportFile reads the file into a plan or a refusal, and only a plan with
// something in it is applied to the session.
void Import(TMainForm& window)
{
    if (!RequirePair(window)) return;
    const int t = window.CurrentType();
    if (!window.Doc().HasType(t)) return;
    const QString path = ChooseFileToOpen(&window, QStringLiteral("import"), kExchangeFileFilter,
                                          QFileInfo(window.ReadDataPath()).absolutePath());
    if (path.isEmpty()) return;
    const ImportOutcome outcome = PlanImportFile(
        window.Doc(), t, ToPath(path), ExchangeFormatOf(ToPath(path)), TextForm::Traditional);
    if (!outcome.plan) {
        CurrentPrompt().Message(&window, FromGbk(outcome.refusal.Message()));
        return;
    }
    const ImportPlan& plan = *outcome.plan;
    // Nothing to change: the user still gets the closing message, but no edit is made.
    if (plan.Empty()) {
        CurrentPrompt().Message(&window, FromGbk(ImportDoneMessage(plan)));
        return;
    }
    // Taken before the edit, because refilling the list can lose the selection. No selection, -1,
    // becomes record 0.
    const int k = std::max(0, window.CurrentRecord());
    const EditOutcome edited = ApplyImport(window.Session(), plan);
    // Shown before the check below, so an edit that changed nothing is reported too.
    window.ShowEdit(edited);
    if (!edited.changed) return;
    // Only appended records make the record list longer. Refilling it is followed by ShowRecord to
    // return to the record shown before.
    if (plan.appended > 0) {
        window.FillRecordList(t);
        window.ShowRecord(k);
    }
    window.RefreshFieldList(t, k);
    CurrentPrompt().Message(&window, FromGbk(ImportDoneMessage(plan)));
}

}  // namespace

void InstallExchangeMenus(TMainForm& window)
{
    QMenu* file = MainMenu(window, "menuFile", QStringLiteral("文件(&F)"));
    // May be null; insertAction then appends the items and the separator is left out.
    QAction* quit = file->findChild<QAction*>(QStringLiteral("actionQuit"));
    const auto item = [&](const char* objectName, const QString& text, auto body) {
        auto* action = new QAction(text, file);
        action->setObjectName(QString::fromLatin1(objectName));
        // Each item goes directly before quit, so the menu keeps the order of the calls below:
        // type, record, import, then the separator.
        file->insertAction(quit, action);
        QObject::connect(action, &QAction::triggered, &window,
                         [&window, body] { Guarded(&window, [&] { body(window); }); });
    };
    item("actionExportType", QStringLiteral("导出当前类(&E)…"),
         [](TMainForm& w) { Export(w, false); });
    item("actionExportRecord", QStringLiteral("导出当前项目(&C)…"),
         [](TMainForm& w) { Export(w, true); });
    item("actionImport", QStringLiteral("导入(&I)…"), [](TMainForm& w) { Import(w); });
    if (quit) file->insertSeparator(quit);
}

}  // namespace corbelle
