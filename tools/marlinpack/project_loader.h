// Reads a TOML project file into a Project, checking every value against
// what the installer can represent. Every refusal is an Error that names the
// project file, line and column of the mistake.
#pragma once

#include "project.h"

#include <string>
#include <vector>

namespace marlinpack {

// Loads the project file. Relative source, licence and readme paths are
// looked up in the project file's folder first, then in each search folder.
Project LoadProject(const std::string& path, const std::vector<std::string>& searchFolders);

// The same for a project held in memory; fileName is used in messages and
// relative paths start at directory.
Project LoadProjectText(const std::string& text, const std::string& fileName, const std::string& directory,
                        const std::vector<std::string>& searchFolders);

} // namespace marlinpack
