// Owns: the application side of the toolbar, the sidebar and the bottom bar: what their panels
// draw with and carrying out what they ask, right after they are drawn.
// Does not: draw (the chrome does) or place the panels (the frame UI step does).
#pragma once
#include "app/app.h"
#include "chrome/bars.h"

namespace bl {

// The panels' contents: each draws its bar from the App and applies its request.
void toolbar_contents(App& app);
void sidebar_contents(App& app);
void bottom_bar_contents(App& app);

// What each bar is drawn with.
ToolbarInput toolbar_input(const App& app);
SidebarInput sidebar_input(const App& app);
BottomBarInput bottom_bar_input(const App& app);

// Theme and language are restyled or rewritten at once and saved, view modes and the verify flag
// saved, hidden files re-list every tab and save once; the sidebar's visibility is not saved.
void apply_toolbar_click(App& app, CommandId click);
// Navigation goes to the active tab; a removal checks its index against the current list.
void apply_sidebar_action(App& app, const SidebarAction& action);
// The zoom step.
void apply_zoom_request(App& app, ZoomRequest request);
// The zoom step, and the Cancel of the file on its way (the newest fetch).
void apply_bottom_bar_request(App& app, const BottomBarRequest& request);

}  // namespace bl
