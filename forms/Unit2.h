#pragma once

#include <QDialog>
#include <QString>
#include <functional>
#include <memory>

#include "core/EditSession.h"

class QLineEdit;
class QPushButton;
class QRadioButton;

namespace corbelle {

class PairBoxes;

// Writes the edited pair over the files that were read (keeping .bak copies)
// or into two new files. Created once and reused: the mode and the new paths
// stay from one opening to the next. It knows nothing of the main window: it
// is given the session to save and what to do once it is saved.
class TFormSaveFile : public QDialog {
    Q_OBJECT

public:
    explicit TFormSaveFile(QWidget* parent = nullptr);
    ~TFormSaveFile() override;

    // Told the two files written, which a save into new files makes the
    // window's files from then on.
    using SavedCallback = std::function<void(const QString& dataPath, const QString& indexPath)>;

    // Shows the read paths and runs the dialog. On OK saves the session
    // (EditSession::Save: files changed on disk since they were read are
    // written over only when the user agrees) and calls `saved` (when set)
    // before the "done" message; true when the pair was written.
    [[nodiscard]] bool ShowSaveFile(EditSession& session, const QString& dataPath,
                                    const QString& indexPath, SavedCallback saved = {});

    QRadioButton* rb1 = nullptr;
    QLineEdit* edt1 = nullptr;
    QLineEdit* edt2 = nullptr;
    QRadioButton* rb2 = nullptr;
    QPushButton* btn1 = nullptr;
    QLineEdit* edt3 = nullptr;
    QPushButton* btn2 = nullptr;
    QLineEdit* edt4 = nullptr;
    QPushButton* btn3 = nullptr;
    QPushButton* btn4 = nullptr;

public slots:
    void rb1Click();
    void btn1Click();
    void btn2Click();
    void btn3Click();
    void btn4Click();

private:
    EditSession* m_session = nullptr;
    SavedCallback m_saved;
    std::unique_ptr<PairBoxes> m_newPaths;
    bool m_written = false;
};

extern TFormSaveFile* FormSaveFile;

// Runs the save dialog, creating FormSaveFile (owned by parent) when there is
// none; true when the pair was written.
[[nodiscard]] bool ShowSaveFile(EditSession& session, const QString& dataPath,
                                const QString& indexPath, TFormSaveFile::SavedCallback saved,
                                QWidget* parent = nullptr);

}  // namespace corbelle
