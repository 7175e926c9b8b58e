#pragma once

#include <QDialog>
#include <QString>

class QLineEdit;
class QPushButton;
class QRadioButton;

namespace corbelle {

class TMainForm;

// Writes the edited pair over the files that were read (keeping .bak copies)
// or into two new files. Created once and reused: the mode and the new paths
// stay from one opening to the next.
class TFormSaveFile : public QDialog {
    Q_OBJECT

public:
    explicit TFormSaveFile(TMainForm* mainForm);
    ~TFormSaveFile() override;

    // Shows the read paths and runs the dialog; true when the pair was written.
    bool ShowSaveFile(const QString& dataPath, const QString& indexPath);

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
    TMainForm* m_mainForm;
    bool m_written = false;
};

extern TFormSaveFile* FormSaveFile;

// Runs mainForm's save dialog, creating it when the window has none yet; true
// when the pair was written.
bool ShowSaveFile(TMainForm* mainForm, const QString& dataPath, const QString& indexPath);

}  // namespace corbelle
