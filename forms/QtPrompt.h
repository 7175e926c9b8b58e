#pragma once

#include <QString>

#include "forms/Prompt.h"

namespace corbelle {

// The application's title: the caption of plain messages and of the general error box.
inline constexpr char kApplicationTitle[] = "Corbelle1.1";

// The prompt the editor uses when no test has put in its own.
class QtPrompt : public Prompt {
public:
    void Message(QWidget* parent, const QString& text) override;
    void Inform(QWidget* parent, const QString& caption, const QString& text) override;
    void ErrorBox(QWidget* parent, const QString& text) override;
    InputAnswer InputBox(QWidget* parent, const QString& caption, const QString& prompt,
                         const QString& preset) override;
    bool Confirm(QWidget* parent, const QString& text, const QString& caption) override;
    QString OpenFileName(QWidget* parent, const QString& filter, const QString& dir) override;
    QString SaveFileName(QWidget* parent, const QString& filter, const QString& dir) override;
    UnsavedChoice AskUnsaved(QWidget* parent) override;
    int Choose(QWidget* parent, const QString& text, const QStringList& choices) override;
};

// "(*.GRP)|*.GRP|(*.*)|*.*" becomes "(*.GRP) (*.GRP);;(*.*) (*)": Qt's filter
// form, with "*.*" meaning every file as it does on Windows.
QString QtFileFilter(const QString& filter);

}  // namespace corbelle
