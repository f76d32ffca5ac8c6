// Owns: the application's dialog window step; does not: draw dialog bodies (src/chrome) or
// carry out what a dialog confirmed (apply_file_op, handed in).
#pragma once
#include <functional>

#include "app/app.h"
#include "chrome/dialog.h"

namespace bl {

// Carries out a confirmed dialog's request on the App (apply_file_op).
using FileOpHook = std::function<void(App& app, FileOpRequest request)>;

// Draws the open dialog, if any, over the window; then closes it or switches to About, and
// only then hands a confirmed request to `apply_file_op`, so that a failure it reports as a
// message box replaces nothing the user still sees. Once per frame, after the central panel.
void dialog_window(App& app, const FileOpHook& apply_file_op);

}  // namespace bl
