// The New mail dialog as the portable application core sees it: the Windows
// program gives the real dialog, native tests a recording one.
#pragma once

#include <functional>
#include <string>

#include "platform/events.h"

namespace pelvar {

using DialogAction = std::function<void()>;

class NewMailView {
public:
    virtual ~NewMailView() = default;
    // Opens the New mail dialog, or only replaces the actions of an open one.
    virtual void OpenNewMailDialog(Target owner, DialogAction readNow, DialogAction later) = 0;
    // Decodes both texts in place (ShownHeaderText: UTF-8, encoded words
    // decoded, control characters and bidi overrides as U+FFFD) and adds the
    // row at the top.
    virtual void AddNewMailRow(std::string& from, std::string& subject) = 0;
};

}  // namespace pelvar
