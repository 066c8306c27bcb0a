// What every Btrieve export prepares in the data directory before it opens a table: the
// directory itself, the library's three dictionary files and the editor alias for it.
#pragma once

#include "platform/SysUtils.h"

namespace setrix {

// The alias the Btrieve exports open their data directory through.
inline constexpr const char* EditorAlias = "BTI_edit";

// The data directory of a data file's path: its directory part, or the host program's
// directory for a bare file name. Always ends with a backslash.
platform::AnsiString DataDirectoryOfFile(const platform::AnsiString& path);
// The data directory of a directory argument; the host program's directory when the
// argument is empty or blank. Always ends with a backslash.
platform::AnsiString DataDirectoryOf(const platform::AnsiString& directory);

// The embedded FIELD.DDF, FILE.DDF and INDEX.DDF installed in a directory for the time of
// one export, so that the directory holds afterwards exactly what it held before, even when
// the process is killed on the way or a file cannot be written:
// - a dictionary file the directory has of its own (the product's dictionary) is kept aside
//   as "<name>.setrix-own", a second link to it (a whole copy where the file system has no
//   links), while it still holds its name; where it has none, an empty "<name>.setrix-none"
//   says so before anything else is written under that name;
// - each embedded file is written completely and flushed as "<name>.setrix-new", then
//   renamed into place, replacing the own file in one step: at every moment each dictionary
//   name holds the directory's own file or the whole embedded one, never nothing and never a
//   file cut short, for the product's programs to read between a killed call and the next;
// - at the end the embedded files are deleted, or replaced by the own ones in one step;
// - an own file that is read-only (product files copied from a CD are) loses the attribute
//   only for the steps the system refuses a read-only file, and under both its names, as the
//   attribute belongs to the file: an empty "<name>.setrix-readonly", written first and
//   deleted once the file is read-only again, says that it was.
// A call killed on the way leaves only these names behind: every installation first puts
// back what such a call left, by the same steps, whatever the attributes of the files left
// (a call of an earlier build left the link of a read-only file read-only too). Callers hold
// the editor alias's lock, so no two processes work on one directory's dictionary at once.
class DictionaryInstallation {
public:
    explicit DictionaryInstallation(const platform::AnsiString& directory);
    ~DictionaryInstallation();
    DictionaryInstallation(const DictionaryInstallation&) = delete;
    DictionaryInstallation& operator=(const DictionaryInstallation&) = delete;
    // False when the dictionary could not be installed completely; the directory is then
    // left as it was found.
    bool Written() const { return written_; }

private:
    platform::AnsiString directory_;
    bool written_ = false;
};

// Registers the editor alias for the directory (one trailing backslash dropped); nothing
// is written when the alias key cannot be opened.
void SetEditorAlias(const platform::AnsiString& directory);

// The short date and time formats the record reads and writes use; they stay so for
// every later conversion of the library.
void UseEditorDateTimeFormats();

}  // namespace setrix
