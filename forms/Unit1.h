#pragma once

#include <QDialog>
#include <QString>
#include <cstdint>

#include "core/Document.h"

class QComboBox;
class QLabel;
class QPushButton;

namespace corbelle {

class RecordFinder;
class ReferenceChoiceModel;

// Lets the user pick the target of a reference field by its record label.
class TFormSelectRef : public QDialog {
    Q_OBJECT

public:
    explicit TFormSelectRef(QWidget* parent = nullptr);
    ~TFormSelectRef() override;

    // Shows the records of type refType for field fieldNo, whose current value
    // is `value`; answers the chosen record index, -1 for "未选择", or the
    // value it was opened with when nothing is chosen.
    [[nodiscard]] int ChooseReference(const Document& doc, int refType, int fieldNo, int value);

    QLabel* lbl1 = nullptr;
    QComboBox* cbb1 = nullptr;
    QPushButton* btn1 = nullptr;
    QPushButton* btn2 = nullptr;

public slots:
    void btn1Click();
    void btn2Click();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    ReferenceChoiceModel* m_choices = nullptr;
    RecordFinder* m_finder = nullptr;
    std::int16_t m_openedValue = 0;
    // What the box showed when the last call ended; the next caption starts with it.
    QString m_lastChoiceText;
};

extern TFormSelectRef* FormSelectRef;

// Runs the chooser, creating FormSelectRef (owned by parent) when there is none.
[[nodiscard]] int ChooseReference(const Document& doc, int refType, int fieldNo, int value,
                                  QWidget* parent = nullptr);

}  // namespace corbelle
