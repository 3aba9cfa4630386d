// The uninstall log: the record of every change an installation makes, kept
// in memory in order of first recording and mirrored line by line into the
// rollback journal. Portable: the journal is reached through a LogSink.
//
// Line format: ANSI text, each line ended by a single line feed. Lines 1 to 4
// are the header (marker, product title, product name, settings line); every
// further line is a kind letter 'a'..'h', a comma and comma-separated fields.
//
// Commas inside a field: a field is written with every ',' replaced by the
// unit separator 0x1F, which no Windows file or folder name can contain, so
// a path such as "C:\Acme, Inc\app.exe" stays one field. A reader splits the
// entry at the real commas first and then turns 0x1F back into ','
// (SplitLogEntry, DecodeLogField). Logs written without any 0x1F read exactly
// as before. A registry value name that itself contains 0x1F would read back
// with a comma in its place; no other text is changed by the round trip.
#pragma once

#include "support/string_list.h"

constexpr char kLogMarker[] = "=== Marlinsetup log file ===";
constexpr char kLogFieldComma = '\x1F';
constexpr int kLogHeaderLines = 4;

// Where journal lines go. write gets one whole line (line feed included);
// failures are the sink's own business: the log reports nothing.
struct LogSink {
    void* context;
    void (*write)(void* context, const char* bytes, unsigned length);
};

// Case-insensitive index of the entry lines, beside the list, so that the
// duplicate check costs the same for the 100,000th line as for the first.
struct LogLineSlot {
    unsigned hash;
    unsigned line; // index into UninstallLog::lines + 1; 0 = empty slot
};

struct UninstallLog {
    StringList lines;             // every line in order, header included, each with its "\n"
    LogLineSlot* slots;           // open-addressing table over the entry lines
    unsigned slotCount;           // a power of two, or 0 before the first entry
    unsigned indexed;             // entry lines in the table
    LogSink journal;              // write may be null: no journal
    // Told of each newly recorded entry, with its fields as given; may be null.
    void (*recorded)(char kind, const char* const* fields, int count);
    const StringList* specialFolders; // paths never recorded with the check on; may be null
    // Byte-wise case folding that defines "equal without regard to case".
    // Starts as ASCII folding; the Win32 side widens it to the ANSI code page.
    unsigned char caseFold[256];
};

// Starts an empty log (the list created, ASCII folding). False when the list
// cannot be created. specialFolders must outlive the log.
bool CreateUninstallLog(UninstallLog* log, const StringList* specialFolders);
// Frees every line and the index; the log can be created again.
void DestroyUninstallLog(UninstallLog* log);

// The appearance settings recorded in line 4, as the uninstaller restores them.
struct LogSettings {
    int dialogSetOffset;      // 0 large set; anything else the compact set
    unsigned accentColor;     // COLORREF
    unsigned wizardBackColor; // COLORREF or the 0x01000000/0x02000000 system-colour bits
    const char* titleFontFace;
    const char* dialogFontFace;
};

// New string: the settings line without its line feed, fields
// "%u,0x%X,0x0,0x%X,0x0,%s,0x0,%s,0x0" (compact flag, accent, background,
// title face, dialog face; the faces encoded as fields). Null when the heap refuses.
char* FormatSettingsLine(const LogSettings& settings);

// Appends the four header lines to the log and the journal. They are never
// dropped as duplicates of one another (a product whose title equals its
// name still gets four lines) and entries are never compared with them.
void WriteLogHeader(UninstallLog* log, const char* productTitle, const char* productName,
                    const LogSettings& settings);

// The log writer for a one-field entry: kind letter, ',' and text encoded as
// one field. With specialFolderCheck, a text equal (without regard to case) to
// one of the special folders records nothing. A line equal to an entry already
// recorded records nothing either. journalNow: a newly recorded line goes to
// the journal as well. Returns true when the line was newly recorded.
bool RecordLogEntry(UninstallLog* log, char kind, const char* text, bool journalNow,
                    bool specialFolderCheck);
// The same for an entry of several fields, each encoded; the line is kind,
// ',' and the fields joined by ','. count 0 gives the kind letter alone.
bool RecordLogFields(UninstallLog* log, char kind, const char* const* fields, int count,
                     bool journalNow);

// A folder entry. created: the installation made the folder ("a,<folder>";
// journal too). Otherwise the folder was there and is only used
// ("a,<folder>,1", never in the journal): the uninstaller neither removes it
// nor offers it for deletion. Logs written before folders were told apart
// hold "a,<folder>" for both and are undone as they always were.
bool RecordFolderEntry(UninstallLog* log, const char* folder, bool created, bool specialFolderCheck);

// Whether text names one of the log's special folders, equal without regard
// to case as the log compares lines (caseFold).
bool IsSpecialFolder(const UninstallLog& log, const char* text);

// New string: text with every ',' written as kLogFieldComma. Null only when
// the heap refuses.
char* EncodeLogField(const char* text);
// Turns every kLogFieldComma of a field back into ',' in place.
void DecodeLogField(char* field);
// The reader's split of an entry text (the line after its kind letter and
// comma, without the line feed): SplitFields into fieldList, then every
// field decoded.
void SplitLogEntry(const char* text);
