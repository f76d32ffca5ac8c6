// Given to every ImGui user through IMGUI_USER_CONFIG: the current ImGui context is one per
// thread, so a worker baking a font atlas (whose allocations ImGui counts against the calling
// thread's context) touches no context at all.
#pragma once
struct ImGuiContext;
extern thread_local ImGuiContext* bl_imgui_context;
#define GImGui bl_imgui_context
