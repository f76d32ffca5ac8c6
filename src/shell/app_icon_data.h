// The embedded application icon (PNG bytes), generated at build time.
#pragma once
#include <span>

std::span<const unsigned char> app_icon_png();
