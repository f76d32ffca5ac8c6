// Owns: the pane-level rules of the pane actions: which transfer F5/F6 becomes between two
// tabs, the extraction items of an archive selection, and name trimming.
// Does not: touch the App record, the queue or the file system (src/app does).
#pragma once
#include "core/text.h"
#include "core/unicode.h"
#include "pane/location.h"

#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace bl {

inline constexpr Text SAME_FOLDER_REFUSAL{
    "Source and destination are the same. Change the other pane's folder.",
    "La source et la destination sont identiques. Changez le dossier de l'autre panneau."};
inline constexpr Text INTO_DESCENDANT_REFUSAL{
    "Cannot copy or move a folder into itself. Change the other pane's folder.",
    "Impossible de copier ou deplacer un dossier dans lui-meme. Changez le dossier de l'autre panneau."};

// Refuses a transfer into the sources' own folder, then asks the two tabs' locations. A local
// route's targets are still to be checked (destination_refusal).
TransferPlan transfer_route(const TabState& source, const TabState& destination, bool is_move);

// Same-folder and into-a-source refusals for local paths; none when the transfer may go.
std::optional<Text> destination_refusal(const std::vector<std::string>& sources, std::string_view destination);

// A selected row of an archive tab, as much of it as an extraction needs.
struct SelectedArchiveRow {
  std::string name;
  bool is_dir = false;
  std::optional<std::size_t> record = {};  // a file row's own record
};

// The tab's rows whose paths are among `targets`, in row order. Where rows share a path
// (entries of one name), only the operation targets among them, when there are any.
std::vector<SelectedArchiveRow> selected_archive_rows(const TabState& tab, const std::vector<std::string>& targets);

// The items for `rows` of the archive folder `folder`, in row order, each folder followed by
// every entry below it, files named by their stored names. An item whose target would leave
// `destination` stays, for the job to refuse and report. Linear in the entries and the rows,
// for the job's worker to build.
std::vector<ExtractItem> extract_items(const ArchiveView& archive, std::string_view folder,
                                       const std::vector<SelectedArchiveRow>& rows, const std::string& destination);

// Every Unicode white space and control character (U+0000..U+001F, U+007F..U+009F) removed.
std::string strip_whitespace(std::string_view text);

}  // namespace bl
