#pragma once

#include <exception>

#include "core/Error.h"
#include "forms/QtText.h"

namespace corbelle {

template <typename F>
void Guarded(QWidget* parent, F&& body)
{
    try {
        body();
    } catch (const Error& e) {
        CurrentPrompt().ErrorBox(parent, ErrorBoxText(FromGbk(e.Text())));
    } catch (const std::exception& e) {
        CurrentPrompt().ErrorBox(parent, ErrorBoxText(QString::fromLocal8Bit(e.what())));
    }
}

}  // namespace corbelle
