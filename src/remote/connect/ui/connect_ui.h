// Owns: the network connection window with its saved favourites, and the two host-key windows
// drawn over it; does not: connect, answer or change the configuration (each window fills a
// request record that the caller carries out right after).
//
// Drawing functions run inside an ImGui frame; this header itself does not include imgui.h.
#pragma once
#include <cstddef>
#include <optional>
#include <span>

#include "config/config.h"
#include "remote/connect/connect.h"
#include "view/view.h"

namespace bl {

// What one frame of the connection windows asked for; all empty on entry.
struct ConnectRequests {
  bool close = false;    // the header's close button
  bool connect = false;  // Connect
  bool cancel = false;   // Cancel
  std::optional<std::size_t> use_favorite = {};     // a favourite's label: the form is filled from it
  std::optional<std::size_t> remove_favorite = {};  // its x button
  std::optional<HostKeyAnswer> host_key = {};       // a host-key window's button
};

// The body of the connection window: protocol chips (a change puts that protocol's default
// port in the field), favourites, the five fields (read-only while an attempt runs, so what
// is shown is what connects), the save boxes, the error line and the footer.
void connection_dialog(ConnectForm& form, std::span<const RemoteFavorite> favorites, const ThemeColors& colors,
                       ConnectRequests& out);
// The bodies of the two host-key windows; the new key names the host as the user typed it.
void new_host_key_dialog(std::string_view typed_host, const HostKeyNew& key, const ThemeColors& colors,
                         std::optional<HostKeyAnswer>& answer);
void host_key_changed_dialog(const HostKeyChanged& key, const ThemeColors& colors,
                             std::optional<HostKeyAnswer>& answer);

// The connection window ("Network connection"), centred and fixed; then, unless this frame
// closed or replaced the form, the window of its host-key question over it.
void connection_windows(ConnectForm& form, std::span<const RemoteFavorite> favorites, ConnectRequests& out);

}  // namespace bl
