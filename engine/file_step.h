// The file step of the install thread: every group and entry of the
// file-data area written to disk under the group's overwrite rule, each
// folder and file recorded in the uninstall log, files in use written under
// temporary names for replacement at restart.
#pragma once

#include "engine/file_data.h"
#include "engine/install_engine.h"

// Runs the step over area. True when it finished; false when it was aborted
// (the user chose to stop after an error, a base folder could not be
// created, the area is damaged, or the cancel message arrived); nothing
// more is written then. Shared files that are kept or wait for a restart
// get their "g" line now and their path appended to countAtCompletion: their
// count is to be raised only if the installation completes (it is not in the
// rollback journal).
bool RunFileStep(const InstallWindows& windows, const FileDataArea& area,
                 StringList* countAtCompletion);
