// Owns: what the open dialog needs of the disk (the chooser's folder, the batch rename plan of
// the options shown), asked as one-shot disk work whenever the dialog asks anew, its answer
// put into the dialog that is still open.
// Does not: read the disk itself or draw.
#pragma once

namespace bl {

struct App;

// The frame logic's look at the dialog: a read it needs and has not asked yet is started.
void ask_dialog_disk_reads(App& app);

}  // namespace bl
