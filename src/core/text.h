// Owns: the bilingual text pair and the process-wide interface language byte.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

namespace bl {

// 1 English, any other value French; 0 (French) at process start.
inline std::atomic<std::uint8_t> UI_LANG{0};

struct Text {
  const char* en;
  const char* fr;
};

// Shown wherever something is still being read.
inline constexpr Text LOADING{"Loading\u2026", "Chargement\u2026"};

inline bool ui_english() { return UI_LANG.load(std::memory_order_relaxed) == 1; }
inline const char* tr(Text text) { return ui_english() ? text.en : text.fr; }
inline const char* tr(const char* en, const char* fr) { return ui_english() ? en : fr; }

// tr(text) with its one "{}" replaced by `value`.
std::string tr_filled(Text text, std::string_view value);

}  // namespace bl
