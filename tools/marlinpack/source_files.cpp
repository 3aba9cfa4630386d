/*
 * Turns source specs into a file group by building an in-memory tree and then flattening it.
 * AddSource resolves each spec, either a plain path tried against each base or a glob pattern
 * matched by MatchPattern. It hands each find to AddPath, which recurses through folders with
 * AddFolderContents. AddChild is where every tree entry is made: it checks the name against
 * Windows rules, converts it to the code page and rejects case-insensitive clashes, merging
 * folders of the same name. CollectSources adds every source in order, then flattens once.
 */
#include "source_files.h"

#include "codepage.h"
#include "error.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <set>
#include <stdexcept>
#include <utility>

namespace marlinpack {

// Shifts Unix seconds to the 1601 epoch and counts 100 ns ticks: 0 s gives 11644473600 × 10^7 =
// 116444736000000000, and 150 ns adds 1.
uint64_t ToFileTime(int64_t seconds, uint32_t nanoseconds)
{
    constexpr int64_t kEpochDifference = 11644473600; // 1601-01-01 to 1970-01-01 in seconds
    if (seconds < -kEpochDifference)
        return 0;
    return static_cast<uint64_t>(seconds + kEpochDifference) * 10000000u + nanoseconds / 100;
}

// Checks, in this order: an empty name, '.' and '..', bytes below 0x20, the characters Windows
// forbids, a trailing dot or blank, and device names. The device check uppercases the part before
// the first dot, so 'con.txt' and 'Com1' are rejected while 'a.con' passes. Bytes of 0x80 and up
// pass, so UTF-8 names are not judged here.
std::string CheckWindowsName(const std::string& name)
{
    if (name.empty())
        return "a file name cannot be empty";
    if (name == "." || name == "..")
        return "'" + name + "' cannot be a file name";
    for (unsigned char c : name) {
        if (c < 0x20)
            return "a file name cannot hold control characters";
        if (strchr("<>:\"/\\|?*", c))
            return "Windows file names cannot hold the character '" + std::string(1, static_cast<char>(c)) + "'";
    }
    if (name.back() == '.' || name.back() == ' ')
        return "Windows drops a dot or blank at the end of a file name";
    std::string stem;
    for (char c : name.substr(0, name.find('.')))
        stem += static_cast<char>(toupper(static_cast<unsigned char>(c)));
    static const char* const kReserved[] = {
        "CON", "PRN", "AUX", "NUL", "COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7",
        "COM8", "COM9", "LPT1", "LPT2", "LPT3", "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9",
    };
    for (const char* reserved : kReserved)
        if (stem == reserved)
            return "'" + name + "' is a device name on Windows";
    return std::string();
}

namespace {

struct FileStatus {
    bool isFolder = false;
    uint64_t size = 0;
    bool writable = true;
    uint64_t creation = 0, write = 0;
    dev_t device = 0;
    ino_t inode = 0;
};

// Follows links. False when the path does not exist; throws for things that
// are neither files nor folders.
bool ReadStatus(const std::string& path, const Location& where, FileStatus* status)
{
    struct statx info;
    // A flags value of 0 makes statx follow symbolic links; any statx failure returns false, not
    // only a missing path.
    if (statx(AT_FDCWD, path.c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &info) != 0)
        return false;
    const mode_t mode = info.stx_mode;
    if (!S_ISREG(mode) && !S_ISDIR(mode))
        throw Error(where, "'" + path + "' is neither a file nor a folder");
    status->isFolder = S_ISDIR(mode);
    status->size = info.stx_size;
    // Only the owner's write bit is read; Flatten marks files without it read-only.
    status->writable = (mode & S_IWUSR) != 0;
    status->write = ToFileTime(info.stx_mtime.tv_sec, info.stx_mtime.tv_nsec);
    // File systems that report no birth time fall back to the last-write time.
    status->creation = (info.stx_mask & STATX_BTIME)
                           ? ToFileTime(info.stx_btime.tv_sec, info.stx_btime.tv_nsec)
                           : status->write;
    // Device and inode identify a folder for the link-loop check in AddFolderContents.
    status->device = makedev(info.stx_dev_major, info.stx_dev_minor);
    status->inode = info.stx_ino;
    return true;
}

// Entry names of a folder in byte order, without "." and "..".
std::vector<std::string> ListFolder(const std::string& path, const Location& where)
{
    DIR* folder = opendir(path.c_str());
    if (!folder)
        throw Error(where, "cannot read the folder '" + path + "': " + strerror(errno));
    std::vector<std::string> names;
    while (const dirent* entry = readdir(folder)) {
        if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0)
            names.push_back(entry->d_name);
    }
    closedir(folder);
    // Sorting makes the result independent of the order readdir returns entries, so repeated
    // builds list folders alike.
    std::sort(names.begin(), names.end());
    return names;
}

// '[' counts too, so a literal name holding '[' is treated as a pattern.
bool HasWildcard(const std::string& text)
{
    return text.find_first_of("*?[") != std::string::npos;
}

// Drops empty parts and '.' but keeps '..': '/a//./b/' gives a and b. The leading slash is lost,
// so callers track absolute paths themselves.
std::vector<std::string> SplitPath(const std::string& path)
{
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= path.size()) {
        const size_t slash = path.find('/', start);
        const size_t end = slash == std::string::npos ? path.size() : slash;
        if (end > start && path.compare(start, end - start, ".") != 0)
            parts.push_back(path.substr(start, end - start));
        if (slash == std::string::npos)
            break;
        start = slash + 1;
    }
    return parts;
}

// Adds a slash only where needed: ('', x) gives x and ('/', x) gives /x.
std::string JoinPath(const std::string& folder, const std::string& name)
{
    if (folder.empty())
        return name;
    if (folder.back() == '/')
        return folder + name;
    return folder + '/' + name;
}

std::string FoldCase(const std::string& name)
{
    std::string folded = name;
    for (char& c : folded)
        c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return folded;
}

struct Node {
    std::string name;       // UTF-8, as found or given
    std::string ansiName;
    bool isFolder = false;
    std::string source;     // files: the path to read
    Location origin;
    FileStatus status;
    bool hasAttributes = false;
    uint32_t attributes = 0;
    std::vector<std::unique_ptr<Node>> children; // in the order added
};

// excludes_ is a reference, so the vector must outlive the builder, as it does in CollectSources.
class TreeBuilder {
public:
    TreeBuilder(const std::vector<std::string>& excludes, unsigned codePage)
        : excludes_(excludes), codePage_(codePage)
    {
        root_.isFolder = true;
    }

    void AddSource(const SourceSpec& source, const std::vector<std::string>& bases);
    void Flatten(FileGroup& group) const { Flatten(root_, 0, group); }

private:
    bool IsExcluded(const std::string& name, const std::string& relativePath) const;
    Node* AddChild(Node& parent, const std::string& parentPath, const std::string& name, bool isFolder,
                   const Location& where);
    void AddPath(Node& parent, const std::string& parentPath, const std::string& path,
                 const std::string& name, const FileStatus& status, const SourceSpec& source);
    void AddFolderContents(Node& folder, const std::string& folderPath, const std::string& path,
                           const SourceSpec& source);
    void MatchPattern(const std::string& folder, const std::vector<std::string>& parts, size_t part,
                      const std::string& relative, std::vector<std::string>& matches,
                      const Location& where) const;
    void Flatten(const Node& folder, int32_t level, FileGroup& group) const;

    const std::vector<std::string>& excludes_;
    unsigned codePage_;
    Node root_;
    std::set<std::pair<dev_t, ino_t>> openFolders_; // folders being walked, against link loops
};

// Without FNM_PATHNAME a '*' also matches '/', so '*.tmp' excludes x.tmp at any depth, by its name
// or by its whole relative path.
bool TreeBuilder::IsExcluded(const std::string& name, const std::string& relativePath) const
{
    for (const std::string& pattern : excludes_)
        if (fnmatch(pattern.c_str(), name.c_str(), 0) == 0 ||
            fnmatch(pattern.c_str(), relativePath.c_str(), 0) == 0)
            return true;
    return false;
}

// Names are compared after conversion to the code page and byte-wise case folding, so 'Read.me'
// and 'READ.ME' clash. Two folders merge, and the existing node with its first origin is returned.
// Any other clash throws and names where the first entry came from.
Node* TreeBuilder::AddChild(Node& parent, const std::string& parentPath, const std::string& name,
                            bool isFolder, const Location& where)
{
    const std::string path = JoinPath(parentPath, name);
    const std::string problem = CheckWindowsName(name);
    if (!problem.empty())
        throw Error(where, "cannot install '" + path + "': " + problem);
    std::string ansi;
    try {
        ansi = ToCodePage(name, codePage_);
    } catch (const std::invalid_argument& e) {
        throw Error(where, "cannot install '" + path + "': " + e.what());
    }
    const std::string folded = FoldCase(ansi);
    for (const auto& child : parent.children) {
        if (FoldCase(child->ansiName) != folded)
            continue;
        if (child->isFolder && isFolder)
            return child.get(); // folders of the same name merge
        throw Error(where, "'" + path + "' is installed twice into the same folder (first by " +
                               FormatLocation(child->origin) + ")");
    }
    auto node = std::make_unique<Node>();
    node->name = name;
    node->ansiName = ansi;
    node->isFolder = isFolder;
    node->origin = where;
    parent.children.push_back(std::move(node));
    return parent.children.back().get();
}

void TreeBuilder::AddPath(Node& parent, const std::string& parentPath, const std::string& path,
                          const std::string& name, const FileStatus& status, const SourceSpec& source)
{
    const std::string relative = JoinPath(parentPath, name);
    // Exclusion is tested before the entry is made, so an excluded folder's whole contents are
    // skipped.
    if (IsExcluded(name, relative))
        return;
    Node* node = AddChild(parent, parentPath, name, status.isFolder, source.where);
    node->status = status;
    if (status.isFolder) {
        AddFolderContents(*node, relative, path, source);
        return;
    }
    // Attributes from the spec apply to files only.
    node->source = path;
    node->hasAttributes = source.hasAttributes;
    node->attributes = source.attributes;
}

void TreeBuilder::AddFolderContents(Node& folder, const std::string& folderPath, const std::string& path,
                                    const SourceSpec& source)
{
    // A folder is recorded only while it is being walked. The same folder reached through two
    // separate links is walked twice, while a link back to an ancestor throws.
    const auto key = std::make_pair(folder.status.device, folder.status.inode);
    if (!openFolders_.insert(key).second)
        throw Error(source.where, "the folder '" + path + "' contains itself through a link");
    for (const std::string& name : ListFolder(path, source.where)) {
        const std::string childPath = JoinPath(path, name);
        FileStatus status;
        // An entry that cannot be stat'ed, such as a dangling link, stops the build.
        if (!ReadStatus(childPath, source.where, &status))
            throw Error(source.where, "cannot read '" + childPath + "' (a broken link?)");
        AddPath(folder, folderPath, childPath, name, status, source);
    }
    openFolders_.erase(key);
}

// Extends relative, taken below folder, one pattern part at a time and records each complete
// match. '**' first tries matching no folder, then descends into each subfolder not starting with
// '.', keeping the same part. A literal part only has to exist. A wildcard part is matched against
// the folder's entries with FNM_PERIOD, so leading dots must be written. One match can be reached
// along several routes; AddSource removes duplicates.
void TreeBuilder::MatchPattern(const std::string& folder, const std::vector<std::string>& parts, size_t part,
                               const std::string& relative, std::vector<std::string>& matches,
                               const Location& where) const
{
    if (part == parts.size()) {
        matches.push_back(relative);
        return;
    }
    const std::string& pattern = parts[part];
    const std::string here = JoinPath(folder, relative);
    if (pattern == "**") {
        MatchPattern(folder, parts, part + 1, relative, matches, where); // no folder at all
        FileStatus status;
        // here is empty only when both folder and relative are, which stands for the working
        // folder.
        if (!ReadStatus(here.empty() ? "." : here, where, &status) || !status.isFolder)
            return;
        for (const std::string& name : ListFolder(here.empty() ? "." : here, where)) {
            FileStatus child;
            if (name[0] != '.' && ReadStatus(JoinPath(here, name), where, &child) && child.isFolder)
                MatchPattern(folder, parts, part, JoinPath(relative, name), matches, where);
        }
        return;
    }
    if (!HasWildcard(pattern)) {
        FileStatus status;
        if (ReadStatus(JoinPath(here, pattern), where, &status))
            MatchPattern(folder, parts, part + 1, JoinPath(relative, pattern), matches, where);
        return;
    }
    FileStatus status;
    if (!ReadStatus(here.empty() ? "." : here, where, &status) || !status.isFolder)
        return;
    for (const std::string& name : ListFolder(here.empty() ? "." : here, where))
        if (fnmatch(pattern.c_str(), name.c_str(), FNM_PERIOD) == 0)
            MatchPattern(folder, parts, part + 1, JoinPath(relative, name), matches, where);
}

// A plain path is looked up in each base in turn, and the first base that has it supplies it under
// its rename or last part; otherwise the error lists every place tried. For a pattern, the first
// base whose prefix folder yields any match supplies all the matches, and later bases are not
// searched.
void TreeBuilder::AddSource(const SourceSpec& source, const std::vector<std::string>& bases)
{
    const std::string& pattern = source.pattern;
    const bool absolute = !pattern.empty() && pattern[0] == '/';
    std::vector<std::string> searchIn;
    if (absolute)
        searchIn.push_back("/");
    else
        searchIn = bases;

    if (!HasWildcard(pattern)) {
        for (const std::string& base : searchIn) {
            const std::string path = absolute ? pattern : JoinPath(base, pattern);
            FileStatus status;
            if (!ReadStatus(path, source.where, &status))
                continue;
            const std::vector<std::string> parts = SplitPath(pattern);
            std::string name = source.rename.empty() ? (parts.empty() ? std::string() : parts.back())
                                                     : source.rename;
            // Paths such as '.' or 'a/..' leave no usable last part, so 'name' must be given.
            if (name.empty() || name == "..")
                throw Error(source.where, "'" + pattern + "' has no name to install it under; give one with 'name'");
            AddPath(root_, std::string(), path, name, status, source);
            return;
        }
        std::string tried;
        for (const std::string& base : searchIn)
            tried += (tried.empty() ? "" : ", ") + (absolute ? pattern : JoinPath(base, pattern));
        throw Error(source.where, "source '" + pattern + "' not found (looked for " + tried + ")");
    }

    if (!source.rename.empty())
        throw Error(source.where, "'name' cannot be given for a pattern that may match several files");
    // The leading folders without wildcards are where the matches are taken
    // relative to: "docs/*.txt" installs a.txt, "*/readme.txt" installs x/readme.txt.
    std::vector<std::string> parts = SplitPath(pattern);
    // A trailing "**" means everything below; matched folders bring their
    // contents anyway, so it is the same as "*".
    if (!parts.empty() && parts.back() == "**")
        parts.back() = "*";
    size_t literal = 0;
    std::string prefix = absolute ? "/" : "";
    while (literal < parts.size() && !HasWildcard(parts[literal]))
        prefix = JoinPath(prefix, parts[literal++]);
    for (const std::string& base : searchIn) {
        const std::string start = absolute ? prefix : (prefix.empty() ? base : JoinPath(base, prefix));
        std::vector<std::string> matches;
        MatchPattern(start, parts, literal, std::string(), matches, source.where);
        if (matches.empty())
            continue;
        // A folder sorts before anything inside it, as a prefix comes first, so addedFolders can
        // skip matches its walk already brought in.
        std::sort(matches.begin(), matches.end());
        matches.erase(std::unique(matches.begin(), matches.end()), matches.end());
        std::set<std::string> addedFolders; // a match inside one of them came with it
        for (const std::string& match : matches) {
            bool inside = false;
            for (size_t slash = match.find('/'); slash != std::string::npos && !inside; slash = match.find('/', slash + 1))
                inside = addedFolders.count(match.substr(0, slash)) != 0;
            if (inside)
                continue;
            // Folders between the start and the match become folder entries.
            const std::vector<std::string> steps = SplitPath(match);
            Node* parent = &root_;
            std::string parentPath, diskPath = start;
            for (size_t i = 0; i + 1 < steps.size(); i++) {
                diskPath = JoinPath(diskPath, steps[i]);
                const std::string relative = JoinPath(parentPath, steps[i]);
                if (IsExcluded(steps[i], relative)) { parent = nullptr; break; }
                Node* next = AddChild(*parent, parentPath, steps[i], true, source.where);
                ReadStatus(diskPath, source.where, &next->status);
                parent = next;
                parentPath = relative;
            }
            if (!parent)
                continue;
            const std::string path = JoinPath(start, match);
            FileStatus status;
            if (!ReadStatus(path, source.where, &status))
                throw Error(source.where, "cannot read '" + path + "' (a broken link?)");
            if (status.isFolder)
                addedFolders.insert(match);
            AddPath(*parent, parentPath, path, steps.back(), status, source);
        }
        return;
    }
    throw Error(source.where, "pattern '" + pattern + "' matches no file");
}

// Depth-first, each folder before its contents, with level counting depth from the group root:
// folder doc holding a.txt gives doc at level 0, then a.txt at level 1. Folder items get only
// their kind, name, level and origin.
void TreeBuilder::Flatten(const Node& folder, int32_t level, FileGroup& group) const
{
    for (const auto& child : folder.children) {
        FileItem item;
        item.isFolder = child->isFolder;
        item.name = child->ansiName;
        item.level = level;
        item.origin = child->origin;
        if (child->isFolder) {
            group.items.push_back(item);
            Flatten(*child, level + 1, group);
            continue;
        }
        item.sourcePath = child->source;
        item.size = child->status.size;
        item.creationTime = child->status.creation;
        item.writeTime = child->status.write;
        // Reading the files to pack them moves their access times, so the
        // last-write time stands in for it and builds stay reproducible.
        item.accessTime = child->status.write;
        // Given attributes win; otherwise a file gets archive (0x20), or 0x21 with read-only when
        // the owner write bit was clear.
        if (child->hasAttributes)
            item.attributes = child->attributes;
        else
            item.attributes = ATTRIBUTE_ARCHIVE | (child->status.writable ? 0u : static_cast<uint32_t>(ATTRIBUTE_READONLY));
        group.items.push_back(item);
    }
}

} // namespace

// Sources go into one tree in order, so a later source can fill a folder an earlier one made; the
// items are appended after any already in group.items.
void CollectSources(const std::vector<SourceSpec>& sources, const std::vector<std::string>& bases,
                    const std::vector<std::string>& excludes, unsigned codePage, FileGroup& group)
{
    TreeBuilder tree(excludes, codePage);
    for (const SourceSpec& source : sources)
        tree.AddSource(source, bases);
    tree.Flatten(group);
}

} // namespace marlinpack
