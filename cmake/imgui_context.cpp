// The per-thread current ImGui context that imgui_config.h names.
#include <imgui.h>

thread_local ImGuiContext* bl_imgui_context = nullptr;
