#pragma once

#include <QString>
#include <QStringList>

class QWidget;

namespace corbelle {

// Every question the editor asks the user goes through here, so that tests can
// answer with a script. The Qt implementation is the default.
class Prompt {
public:
    enum class UnsavedChoice { Save, Discard, Cancel };
    struct InputAnswer {
        bool accepted = false;
        QString text;  // the preset answer when cancelled
    };

    virtual ~Prompt() = default;

    // Plain message: OK only, captioned with the application title.
    virtual void Message(QWidget* parent, const QString& text) = 0;
    // A box of information under its own caption (关于 Corbelle); OK only.
    // A prompt without one shows it as a plain message.
    virtual void Inform(QWidget* parent, const QString& caption, const QString& text)
    {
        (void)caption;
        Message(parent, text);
    }
    // General error box: the error's text with an error icon (full stop already added).
    virtual void ErrorBox(QWidget* parent, const QString& text) = 0;
    virtual InputAnswer InputBox(QWidget* parent, const QString& caption, const QString& prompt,
                                 const QString& preset) = 0;
    // OK/Cancel with an information icon; true for OK.
    virtual bool Confirm(QWidget* parent, const QString& text, const QString& caption) = 0;
    // An empty text when the user cancelled. The filter lists caption and
    // pattern pairs split by "|": "(*.GRP)|*.GRP|(*.*)|*.*".
    virtual QString OpenFileName(QWidget* parent, const QString& filter, const QString& dir) = 0;
    virtual QString SaveFileName(QWidget* parent, const QString& filter, const QString& dir) = 0;
    virtual UnsavedChoice AskUnsaved(QWidget* parent) = 0;
    // A question answered by one of `choices` (button captions) or Cancel:
    // the index of the one chosen, -1 for Cancel. A prompt that offers no
    // choices answers Cancel.
    virtual int Choose(QWidget* parent, const QString& text, const QStringList& choices)
    {
        (void)parent;
        (void)text;
        (void)choices;
        return -1;
    }
};

// The prompt in use; never null. Tests install their own and restore with nullptr.
Prompt& CurrentPrompt();
void SetPrompt(Prompt* prompt);

// The general error box's text: a full stop is added when the last character
// sorts after ".".
QString ErrorBoxText(const QString& text);

// Runs a handler's body; an escaping error (corbelle::Error or any
// std::exception) is shown in the general error box, so none crosses the event loop.
template <typename F>
void Guarded(QWidget* parent, F&& body);

}  // namespace corbelle

#include "forms/PromptGuard.inl"
