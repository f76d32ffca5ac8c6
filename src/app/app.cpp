#include "app/app.h"

Pane& pane(App& app, Side side) { return app.panes[static_cast<std::size_t>(side)]; }
const Pane& pane(const App& app, Side side) { return app.panes[static_cast<std::size_t>(side)]; }
